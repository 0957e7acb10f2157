# Checks that a shared library exports exactly the C interface: the expected number of
# dynamic symbols, all named trelkit_*.
# Usage: cmake -DNM=<nm> -DLIBRARY=<file> -DEXPECTED=<count> -P check_exports.cmake
execute_process(
  COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(names "")
set(foreign "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    list(APPEND names "${name}")
    if(NOT name MATCHES "^trelkit_[a-z0-9_]+$")
      list(APPEND foreign "${name}")
    endif()
  endif()
endforeach()

list(LENGTH names count)
list(REMOVE_DUPLICATES names)
list(LENGTH names distinct)
if(foreign)
  string(REPLACE ";" "\n  " foreign "${foreign}")
  message(FATAL_ERROR "symbols other than trelkit_* are exported:\n  ${foreign}")
endif()
if(NOT count EQUAL EXPECTED OR NOT distinct EQUAL EXPECTED)
  message(FATAL_ERROR "expected ${EXPECTED} exported functions, found ${count} (${distinct} distinct)")
endif()
message(STATUS "${count} exported functions, all trelkit_*")
