# Whether the Python extension module is built, and for which interpreter.
#
# TRELKIT_BUILD_PYTHON: AUTO (the default) builds the module when an interpreter that imports
# NumPy is found together with its development headers, and otherwise says so in one line and
# goes on; ON requires it; OFF leaves it out. The interpreter is the user's Python3_EXECUTABLE
# or TRELKIT_PYTHON, else the first python3 on PATH that imports numpy (an interpreter
# manager's python3 may come first and lack it).
#
# Sets TRELKIT_WITH_PYTHON and, when it is ON, TRELKIT_NUMPY_INCLUDE_DIR and the Python3_*
# results of find_package(Python3).
set(TRELKIT_BUILD_PYTHON AUTO CACHE STRING
  "Build the Python extension module _trelkit: AUTO (when Python with NumPy is found), ON, OFF")
set_property(CACHE TRELKIT_BUILD_PYTHON PROPERTY STRINGS AUTO ON OFF)
set(TRELKIT_PYTHON "" CACHE FILEPATH "Python interpreter to build _trelkit for (must import numpy)")
set(TRELKIT_WITH_PYTHON OFF)

# Ends the decision: a failure when the module is required, one line otherwise.
macro(_trelkit_python_missing reason)
  if(_trelkit_python_required)
    message(FATAL_ERROR "trelkit: ${reason}; set Python3_EXECUTABLE or TRELKIT_PYTHON, or "
                        "configure with -DTRELKIT_BUILD_PYTHON=OFF")
  endif()
  message(STATUS "trelkit: Python module not built: ${reason}")
  return()
endmacro()

if(TRELKIT_BUILD_PYTHON STREQUAL "AUTO")
  set(_trelkit_python_required OFF)
elseif(TRELKIT_BUILD_PYTHON)
  set(_trelkit_python_required ON)
else()
  return()
endif()

if(NOT Python3_EXECUTABLE)
  if(TRELKIT_PYTHON)
    set(Python3_EXECUTABLE "${TRELKIT_PYTHON}" CACHE FILEPATH "Python interpreter" FORCE)
  else()
    set(_trelkit_path "$ENV{PATH}")
    string(REPLACE ":" ";" _trelkit_path "${_trelkit_path}")
    foreach(_dir IN LISTS _trelkit_path)
      if(EXISTS "${_dir}/python3" AND NOT IS_DIRECTORY "${_dir}/python3")
        execute_process(COMMAND "${_dir}/python3" -c "import numpy"
          RESULT_VARIABLE _trelkit_has_numpy OUTPUT_QUIET ERROR_QUIET)
        if(_trelkit_has_numpy EQUAL 0)
          set(Python3_EXECUTABLE "${_dir}/python3" CACHE FILEPATH "Python interpreter" FORCE)
          break()
        endif()
      endif()
    endforeach()
    if(NOT Python3_EXECUTABLE)
      _trelkit_python_missing("no python3 on PATH imports numpy")
    endif()
  endif()
endif()

find_package(Python3 COMPONENTS Interpreter Development.Module)
if(NOT Python3_Interpreter_FOUND OR NOT Python3_Development.Module_FOUND)
  _trelkit_python_missing("no development headers for ${Python3_EXECUTABLE}")
endif()

execute_process(
  COMMAND "${Python3_EXECUTABLE}" -c "import numpy; print(numpy.get_include())"
  OUTPUT_VARIABLE TRELKIT_NUMPY_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _trelkit_numpy_result ERROR_QUIET)
if(NOT _trelkit_numpy_result EQUAL 0)
  _trelkit_python_missing("${Python3_EXECUTABLE} cannot import numpy")
endif()
message(STATUS "trelkit: Python module for ${Python3_EXECUTABLE} (${Python3_VERSION}), "
               "NumPy headers in ${TRELKIT_NUMPY_INCLUDE_DIR}")
set(TRELKIT_WITH_PYTHON ON)
