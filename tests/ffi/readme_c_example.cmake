# The C program in README.md ("Using it from C") must compile as C11, warning-free, and run:
# the block is taken from the README itself each time, so the manual cannot drift from the
# library. Run by ctest as `cmake -D... -P readme_c_example.cmake`.
cmake_minimum_required(VERSION 3.25)

foreach(var README C_COMPILER INCLUDE_DIR LIBRARY WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "readme_c_example.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${README}" text)
string(FIND "${text}" "\n## Using it from C\n" section)
if(section EQUAL -1)
  message(FATAL_ERROR "${README} has no section 'Using it from C'")
endif()
string(SUBSTRING "${text}" ${section} -1 text)
string(FIND "${text}" "\n```c\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "the section 'Using it from C' of ${README} has no ```c block")
endif()
math(EXPR start "${start} + 6")
string(SUBSTRING "${text}" ${start} -1 text)
string(FIND "${text}" "\n```" end)
string(SUBSTRING "${text}" 0 ${end} program)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/readme_example.c" "${program}\n")
get_filename_component(libdir "${LIBRARY}" DIRECTORY)
execute_process(
  COMMAND "${C_COMPILER}" -std=c11 -Wall -Wextra -Wpedantic -Werror ${EXTRA_FLAGS}
    -I "${INCLUDE_DIR}"
    "${WORK_DIR}/readme_example.c" "${LIBRARY}" "-Wl,-rpath,${libdir}"
    -o "${WORK_DIR}/readme_example"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the README's C program does not compile:\n${out}${err}")
endif()
execute_process(COMMAND "${WORK_DIR}/readme_example"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "${out}${err}")
if(NOT result EQUAL 0 OR NOT out MATCHES "^branch 0 \\(stable\\): po = \\(3\\.05")
  message(FATAL_ERROR "the README's C program failed (${result}):\n${out}${err}")
endif()
