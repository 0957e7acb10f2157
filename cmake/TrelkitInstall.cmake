# Installation: the C header, the header-only C++ layer <trelkit/trelkit.hpp> and
# <trelkit/version.h>, the shared library (with its SONAME links), a CMake package
# (find_package(trelkit CONFIG) -> trelkit::trelkit) and a pkg-config file. The static core
# library is linked into the shared one privately and is not installed or exported.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The license as an SPDX identifier, for the package files; pyproject.toml names it too.
set(TRELKIT_LICENSE "MIT")
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION "${CMAKE_INSTALL_DOCDIR}"
  COMPONENT runtime)

set(TRELKIT_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/trelkit" CACHE STRING
    "Where the CMake package files go, relative to the install prefix")

# The target names <prefix>/include as its installed include directory; another include
# directory is added to the exported interface here.
set(_trelkit_includes "")
if(NOT CMAKE_INSTALL_INCLUDEDIR STREQUAL "include")
  set(_trelkit_includes INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
endif()
install(TARGETS trelkit EXPORT trelkitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ${_trelkit_includes})
install(FILES
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/trelkit.h"
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/trelkit.hpp"
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/kinematics.hpp"
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/kinematics_linear_algebra.hpp"
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/branch_events.hpp"
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/branch_jumps.hpp"
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/planner.hpp"
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/planner_model.hpp"
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/planner_samples.hpp"
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/planner_steps.hpp"
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/planner_types.hpp"
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/tracking.hpp"
  "${PROJECT_SOURCE_DIR}/src/ffi/include/trelkit/tracking_solve.hpp"
  "${PROJECT_BINARY_DIR}/include/trelkit/version.h"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/trelkit" COMPONENT development)

install(EXPORT trelkitTargets
  NAMESPACE trelkit::
  DESTINATION "${TRELKIT_CMAKE_DIR}"
  COMPONENT development)
configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/trelkitConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/cmake/trelkitConfig.cmake"
  INSTALL_DESTINATION "${TRELKIT_CMAKE_DIR}")
# Within one major version the C interface only grows.
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/cmake/trelkitConfigVersion.cmake"
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/cmake/trelkitConfig.cmake"
  "${PROJECT_BINARY_DIR}/cmake/trelkitConfigVersion.cmake"
  DESTINATION "${TRELKIT_CMAKE_DIR}"
  COMPONENT development)

# pkg-config: paths relative to the .pc file's own directory, so that the installed tree can
# be moved (or installed with `cmake --install --prefix`) and still resolve.
set(_trelkit_pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${_trelkit_pc_dir}")
  set(TRELKIT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _trelkit_up "/prefix/${_trelkit_pc_dir}" "/prefix")
  string(REGEX REPLACE "/$" "" _trelkit_up "${_trelkit_up}")
  set(TRELKIT_PC_PREFIX "\${pcfiledir}/${_trelkit_up}")
endif()
foreach(_kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kind}}")
    set(TRELKIT_PC_${_kind} "${CMAKE_INSTALL_${_kind}}")
  else()
    set(TRELKIT_PC_${_kind} "\${prefix}/${CMAKE_INSTALL_${_kind}}")
  endif()
endforeach()
configure_file("${PROJECT_SOURCE_DIR}/cmake/trelkit.pc.in"
  "${PROJECT_BINARY_DIR}/cmake/trelkit.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/cmake/trelkit.pc"
  DESTINATION "${_trelkit_pc_dir}" COMPONENT development)
