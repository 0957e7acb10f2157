#!/usr/bin/env bash
# The stages of `make test`, run in two lanes side by side on a two-core machine, each stage's
# output in build/test-logs/<stage>.log, and one summary of every stage at the end.
#
#   scripts/test-stages.sh            every stage
#   scripts/test-stages.sh asan tsan  only these, one after the other
#
# Stages:
#   dev      the dev preset (warnings as errors): build, then every suite (ctest --preset dev),
#            the manual built with warnings as errors and checked in headless Chromium included
#   release  a plain g++ Release configuration with warnings as errors: the library, the
#            module, the tests and the fuzz replays must build (-O3 warns differently)
#   asan     the C and C++ suites under AddressSanitizer and UndefinedBehaviorSanitizer
#   tsan     the threaded tests under ThreadSanitizer
#   fuzz     each libFuzzer harness for FUZZ_SECONDS (default 60), all harnesses at once
#
# Exit status 0 when every stage passed.
set -uo pipefail
cd "$(dirname "$0")/.."

logs=build/test-logs
mkdir -p "$logs"
export FUZZ_SECONDS=${FUZZ_SECONDS:-60}
# Two lanes share two cores: each build gets two jobs.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

run_stage_commands() {
  case "$1" in
    dev)
      # The manual's tests are required here, where install-deps.sh has installed its tools.
      cmake --preset dev -DTRELKIT_BUILD_DOCS=ON && cmake --build --preset dev &&
        ctest --preset dev
      ;;
    release)
      cmake --preset release-check && cmake --build --preset release-check
      ;;
    asan)
      cmake --preset asan && cmake --build --preset asan && ctest --preset asan
      ;;
    tsan)
      cmake --preset tsan && cmake --build --preset tsan && ctest --preset tsan
      ;;
    fuzz)
      cmake --preset fuzz "-DTRELKIT_FUZZ_SECONDS=$FUZZ_SECONDS" &&
        cmake --build --preset fuzz && ctest --preset fuzz
      ;;
    *)
      echo "unknown stage: $1" >&2
      return 2
      ;;
  esac
}

# Runs one stage into its log and leaves "<status> <seconds>" in <log>.result.
run_stage() {
  local name=$1 log="$logs/$1.log" begin status
  begin=$(date +%s)
  echo "test: $name started"
  run_stage_commands "$name" >"$log" 2>&1
  status=$?
  echo "$status $(($(date +%s) - begin))" >"$log.result"
  if [ "$status" -eq 0 ]; then
    echo "test: $name passed in $(($(date +%s) - begin)) s"
  else
    echo "test: $name FAILED in $(($(date +%s) - begin)) s; the end of $log:"
    tail -n 40 "$log" | sed "s/^/  $name | /"
  fi
}

run_lane() {
  local stage
  for stage in "$@"; do
    run_stage "$stage"
  done
}

# What a stage showed, in a few words: ctest's own count, or for a passed build-only stage,
# that it built (with warnings as errors, so without a warning).
stage_detail() {
  local name=$1 status=$2 log="$logs/$1.log" line
  line=$(grep -E '^[0-9]+% tests passed' "$log" 2>/dev/null | tail -n 1)
  if [ -n "$line" ]; then
    echo "$line"
  elif [ "$name" = release ] && [ "$status" = 0 ]; then
    echo "built, no warnings"
  fi
}

stages=("$@")
begin=$(date +%s)
for stage in dev release asan tsan fuzz; do
  rm -f "$logs/$stage.log.result"
done
if [ ${#stages[@]} -eq 0 ]; then
  stages=(dev tsan release fuzz asan)
  # Two lanes of about the same length; the fuzzers' minute does not wait for the other builds.
  run_lane dev tsan release &
  run_lane fuzz asan &
  wait
else
  run_lane "${stages[@]}"
fi

# One summary of every stage; its last line counts every test run.
passed=0
failed=0
bad=0
echo
echo "== test summary ($(($(date +%s) - begin)) s) =="
for stage in "${stages[@]}"; do
  result="$logs/$stage.log.result"
  if [ -r "$result" ]; then
    read -r status seconds <"$result"
  else
    status=missing seconds=0
  fi
  detail=$(stage_detail "$stage" "$status")
  if [[ "$detail" =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
  if [ "$status" = 0 ]; then
    printf '  %-8s passed  %5s s  %s\n' "$stage" "$seconds" "$detail"
  else
    bad=$((bad + 1))
    printf '  %-8s FAILED  %5s s  %s (log: %s)\n' "$stage" "$seconds" "$detail" "$logs/$stage.log"
  fi
done
echo "stages: ${#stages[@]}, $bad failed"
echo "tests: $passed passed, $failed failed"
[ "$bad" -eq 0 ]
