#!/usr/bin/env bash
# Instructions per default update of the fixed formations of trelkit_update_instructions,
# counted by callgrind: the program collects only around its repeated updates, so the
# collected total divided by their number is the cost of one update.
#
#   bench/instructions_per_update.sh [build dir]     (default build/bench)
#
# Build first: cmake --preset bench && cmake --build --preset bench --target trelkit_update_instructions
set -euo pipefail

build=${1:-build/bench}
tool="$build/bench/trelkit_update_instructions"
if [[ ! -x "$tool" ]]; then
  echo "no $tool: build the trelkit_update_instructions target first" >&2
  exit 1
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-8s %4s %8s %16s  %s\n' family n updates instructions outcome
for family in random copy regular; do
  for n in 10 20 40 60; do
    # Fewer updates of the larger teams: each costs more, and the count is exact anyway.
    updates=8
    if (( n >= 40 )); then updates=3; fi
    outcome=$(valgrind --tool=callgrind --collect-atstart=no \
      --callgrind-out-file="$work/out" --log-file="$work/log" \
      "$tool" "$family" "$n" "$updates")
    collected=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log")
    if [[ -z "$collected" ]]; then
      echo "callgrind gave no count for $family n=$n" >&2
      cat "$work/log" >&2
      exit 1
    fi
    printf '%-8s %4s %8s %16s  %s\n' "$family" "$n" "$updates" \
      "$(( collected / updates ))" "${outcome#* * }"
  done
done
