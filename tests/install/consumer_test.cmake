# Installs trelkit into a prefix inside the build tree, checks the installed files, then builds
# and runs the examples (C and C++) against that prefix twice: through the CMake package and
# through pkg-config. Run by ctest as `cmake -D... -P consumer_test.cmake`.
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR INCLUDEDIR DOCDIR GENERATOR C_COMPILER CXX_COMPILER VERSION
    SOVERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "consumer_test.cmake needs -D${var}=...")
  endif()
endforeach()

function(run)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "OUTPUT" "")
  execute_process(COMMAND ${arg_UNPARSED_ARGUMENTS}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    list(JOIN arg_UNPARSED_ARGUMENTS " " command)
    message(FATAL_ERROR "failed (${result}): ${command}\n${out}\n${err}")
  endif()
  if(arg_OUTPUT)
    string(STRIP "${out}" out)
    set(${arg_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(libdir "${prefix}/${LIBDIR}")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

# The files a C or C++ user relies on.
set(expected
  "${prefix}/${INCLUDEDIR}/trelkit/trelkit.h"
  "${prefix}/${INCLUDEDIR}/trelkit/version.h"
  "${prefix}/${INCLUDEDIR}/trelkit/trelkit.hpp"
  "${prefix}/${INCLUDEDIR}/trelkit/kinematics.hpp"
  "${prefix}/${INCLUDEDIR}/trelkit/kinematics_linear_algebra.hpp"
  "${prefix}/${INCLUDEDIR}/trelkit/branch_events.hpp"
  "${prefix}/${INCLUDEDIR}/trelkit/branch_jumps.hpp"
  "${prefix}/${INCLUDEDIR}/trelkit/planner.hpp"
  "${prefix}/${INCLUDEDIR}/trelkit/planner_model.hpp"
  "${prefix}/${INCLUDEDIR}/trelkit/planner_samples.hpp"
  "${prefix}/${INCLUDEDIR}/trelkit/planner_steps.hpp"
  "${prefix}/${INCLUDEDIR}/trelkit/planner_types.hpp"
  "${prefix}/${INCLUDEDIR}/trelkit/tracking.hpp"
  "${prefix}/${INCLUDEDIR}/trelkit/tracking_solve.hpp"
  "${libdir}/libtrelkit.so"
  "${libdir}/libtrelkit.so.${SOVERSION}"
  "${libdir}/libtrelkit.so.${VERSION}"
  "${libdir}/cmake/trelkit/trelkitConfig.cmake"
  "${libdir}/cmake/trelkit/trelkitConfigVersion.cmake"
  "${libdir}/cmake/trelkit/trelkitTargets.cmake"
  "${libdir}/pkgconfig/trelkit.pc"
  "${prefix}/${DOCDIR}/LICENSE")
foreach(file IN LISTS expected)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The license, named by both package files.
file(STRINGS "${libdir}/pkgconfig/trelkit.pc" pc_license REGEX "^License:")
file(STRINGS "${libdir}/cmake/trelkit/trelkitConfig.cmake" cmake_license REGEX "trelkit_LICENSE")
if(NOT pc_license STREQUAL "License: MIT" OR NOT cmake_license STREQUAL "set(trelkit_LICENSE \"MIT\")")
  message(FATAL_ERROR "the package files do not name the MIT license: '${pc_license}', '${cmake_license}'")
endif()

find_program(READELF readelf)
if(READELF)
  run("${READELF}" -d "${libdir}/libtrelkit.so.${VERSION}" OUTPUT dynamic)
  if(NOT dynamic MATCHES "Library soname: \\[libtrelkit\\.so\\.${SOVERSION}\\]")
    message(FATAL_ERROR "libtrelkit.so.${VERSION} lacks the SONAME libtrelkit.so.${SOVERSION}:\n${dynamic}")
  endif()
endif()

# The export holds the shared library alone: the static core and its dependencies stay inside.
file(GLOB exports "${libdir}/cmake/trelkit/trelkitTargets*.cmake")
foreach(file IN LISTS exports)
  file(READ "${file}" text)
  if(text MATCHES "trelkit_(core|fk|simulation|version|warnings)|Eigen")
    message(FATAL_ERROR "${file} exports an internal target: ${CMAKE_MATCH_0}")
  endif()
endforeach()

# Through the CMake package: find_package(trelkit CONFIG REQUIRED), trelkit::trelkit.
set(cmake_build "${WORK_DIR}/cmake-build")
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/examples" -B "${cmake_build}"
  -G "${GENERATOR}" "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
  "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
file(STRINGS "${cmake_build}/CMakeCache.txt" found REGEX "^trelkit_DIR:")
if(NOT found STREQUAL "trelkit_DIR:PATH=${libdir}/cmake/trelkit")
  message(FATAL_ERROR "the examples found another trelkit: ${found}")
endif()
run("${CMAKE_COMMAND}" --build "${cmake_build}")
foreach(example 01_solve_formation 02_simulate_team 03_check_install 04_velocity_control
    06_track_figure_eight)
  run("${cmake_build}/${example}" OUTPUT said)
  string(REGEX MATCH "^[^\n]*" first_line "${said}")
  message(STATUS "CMake package, ${example}: ${first_line}")
endforeach()

# Through pkg-config, with the flags it gives and nothing else: the C and the C++ examples.
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is not installed (scripts/install-deps.sh installs it)")
endif()
set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
run("${PKG_CONFIG}" --modversion trelkit OUTPUT pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "trelkit.pc says version ${pc_version}, expected ${VERSION}")
endif()
run("${PKG_CONFIG}" --cflags --libs trelkit OUTPUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
set(pc_build "${WORK_DIR}/pkg-config-build")
file(MAKE_DIRECTORY "${pc_build}")
run("${C_COMPILER}" -std=c11 -Wall -Wextra -Werror "-DTRELKIT_EXPECTED_VERSION=\"${pc_version}\""
  "${SOURCE_DIR}/examples/03_check_install.c" ${flags} -o "${pc_build}/03_check_install")
run("${CXX_COMPILER}" -std=c++20 -Wall -Wextra -Werror "-I${SOURCE_DIR}/examples"
  "${SOURCE_DIR}/examples/01_solve_formation.cpp" ${flags} -o "${pc_build}/01_solve_formation")
# The kinematics header needs nothing beyond the C library's flags either.
run("${CXX_COMPILER}" -std=c++20 -Wall -Wextra -Werror
  "${SOURCE_DIR}/examples/04_velocity_control.cpp" ${flags} -o "${pc_build}/04_velocity_control")
# Nor does the planner's.
run("${CXX_COMPILER}" -std=c++20 -Wall -Wextra -Werror "-I${SOURCE_DIR}/examples"
  "${SOURCE_DIR}/examples/05_plan_formation.cpp" ${flags} -o "${pc_build}/05_plan_formation")
# Nor does the tracking controller's.
run("${CXX_COMPILER}" -std=c++20 -Wall -Wextra -Werror
  "${SOURCE_DIR}/examples/06_track_figure_eight.cpp" ${flags} -o "${pc_build}/06_track_figure_eight")
set(ENV{LD_LIBRARY_PATH} "${libdir}")
foreach(example 03_check_install 01_solve_formation 04_velocity_control 05_plan_formation
    06_track_figure_eight)
  run("${pc_build}/${example}" OUTPUT said)
  string(REGEX MATCH "^[^\n]*" first_line "${said}")
  message(STATUS "pkg-config, ${example}: ${first_line}")
endforeach()

# The README's CMake snippet, copied as written into fresh projects that set no C++ standard of
# their own: a C++ program over <trelkit/trelkit.hpp> (C++20 must come from trelkit::trelkit,
# where g++ 12 defaults to C++17) and a C program in a C-only project (the same target must not
# ask a C compiler for C++), each with g++ and gcc, and with clang++ and clang.
file(READ "${SOURCE_DIR}/README.md" readme)
string(REGEX MATCH "\n```cmake\n([^`]*find_package\\(trelkit[^`]*)```" snippet_block "${readme}")
if(NOT snippet_block)
  message(FATAL_ERROR "README.md has no ```cmake block with find_package(trelkit ...)")
endif()
set(snippet "${CMAKE_MATCH_1}")
if(NOT snippet MATCHES "my_controller")
  message(FATAL_ERROR "the README's CMake snippet names no target my_controller:\n${snippet}")
endif()
find_program(GCC NAMES gcc REQUIRED)
find_program(GXX NAMES g++ REQUIRED)
find_program(CLANG NAMES clang clang-14 REQUIRED)
find_program(CLANGXX NAMES clang++ clang++-14 REQUIRED)
foreach(language CXX C)
  set(project "${WORK_DIR}/readme-${language}")
  file(MAKE_DIRECTORY "${project}")
  if(language STREQUAL "CXX")
    configure_file("${SOURCE_DIR}/examples/01_solve_formation.cpp" "${project}/my_controller.cpp"
      COPYONLY)
    configure_file("${SOURCE_DIR}/examples/default_problem.hpp" "${project}/default_problem.hpp"
      COPYONLY)
    set(source my_controller.cpp)
    set(compilers "${GXX}" "${CLANGXX}")
  else()
    configure_file("${SOURCE_DIR}/examples/03_check_install.c" "${project}/my_controller.c"
      COPYONLY)
    set(source my_controller.c)
    set(compilers "${GCC}" "${CLANG}")
  endif()
  file(WRITE "${project}/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\n"
    "project(readme_consumer LANGUAGES ${language})\n"
    "add_executable(my_controller ${source})\n"
    "${snippet}")
  foreach(compiler IN LISTS compilers)
    get_filename_component(name "${compiler}" NAME)
    set(build "${project}/build-${name}")
    run("${CMAKE_COMMAND}" -S "${project}" -B "${build}" -G "${GENERATOR}"
      "-DCMAKE_${language}_COMPILER=${compiler}" "-DCMAKE_PREFIX_PATH=${prefix}"
      -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
    run("${CMAKE_COMMAND}" --build "${build}")
    run("${build}/my_controller" OUTPUT said)
    string(REGEX MATCH "^[^\n]*" first_line "${said}")
    message(STATUS "README CMake snippet, ${language} with ${name}: ${first_line}")
  endforeach()
endforeach()
