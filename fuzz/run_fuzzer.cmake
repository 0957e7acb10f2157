# Runs one libFuzzer harness for a bounded time (the fuzz tests). The fuzzer's own log, which
# reports every new input, goes to LOG; the test prints the final statistics, and on a finding
# the end of the log and where the input that triggered it was saved.
#
# cmake -DFUZZER=<program> -DSECONDS=<n> -DWORK=<dir> -DSEEDS=<dir> -DARTIFACTS=<prefix>
#       -DLOG=<file> -P run_fuzzer.cmake
get_filename_component(artifact_dir "${ARTIFACTS}" DIRECTORY)
file(MAKE_DIRECTORY "${WORK}" "${artifact_dir}")
execute_process(
  COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
          -print_final_stats=1 "-artifact_prefix=${ARTIFACTS}" "${WORK}" "${SEEDS}"
  RESULT_VARIABLE status
  OUTPUT_FILE "${LOG}"
  ERROR_FILE "${LOG}")

file(STRINGS "${LOG}" summary REGEX "^(Done [0-9]+ runs|stat::|INFO: seed corpus)")
list(JOIN summary "\n" summary)
message("${summary}")
if(NOT status EQUAL 0)
  file(READ "${LOG}" log)
  string(LENGTH "${log}" length)
  if(length GREATER 12000)
    math(EXPR from "${length} - 12000")
    string(SUBSTRING "${log}" ${from} -1 log)
  endif()
  message("${log}")
  message(FATAL_ERROR "${FUZZER} found a fault (exit status ${status}); the input is saved "
    "under ${ARTIFACTS}*, the whole log is ${LOG}")
endif()
