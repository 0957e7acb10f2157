# Installs trelkit into a prefix inside the build tree, checks the installed files, then builds
# and runs the examples (C and C++) against that prefix twice: through the CMake package and
# through pkg-config. Run by ctest as `cmake -D... -P consumer_test.cmake`.
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR INCLUDEDIR GENERATOR C_COMPILER CXX_COMPILER VERSION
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
  "${libdir}/libtrelkit.so"
  "${libdir}/libtrelkit.so.${SOVERSION}"
  "${libdir}/libtrelkit.so.${VERSION}"
  "${libdir}/cmake/trelkit/trelkitConfig.cmake"
  "${libdir}/cmake/trelkit/trelkitConfigVersion.cmake"
  "${libdir}/cmake/trelkit/trelkitTargets.cmake"
  "${libdir}/pkgconfig/trelkit.pc")
foreach(file IN LISTS expected)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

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
foreach(example 01_solve_formation 02_simulate_team 03_check_install 04_velocity_control)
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
set(ENV{LD_LIBRARY_PATH} "${libdir}")
foreach(example 03_check_install 01_solve_formation 04_velocity_control)
  run("${pc_build}/${example}" OUTPUT said)
  string(REGEX MATCH "^[^\n]*" first_line "${said}")
  message(STATUS "pkg-config, ${example}: ${first_line}")
endforeach()
