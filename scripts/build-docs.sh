#!/usr/bin/env bash
# Builds the manual into <build>/docs/html: doxygen reads the public headers (XML for the C and
# C++ reference), then Sphinx builds the pages, with the Python reference imported from the
# module built in <build>/python. Every warning of either tool fails the build.
#
#   scripts/build-docs.sh [build dir]     (default build/dev; the module must be built there)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/dev}
[ -d "$build" ] && build=$(cd "$build" && pwd)
out=$build/docs
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
python=${python:-python3}
if [ ! -d "$build/python/trelkit" ]; then
  echo "build-docs: no Python package in $build/python: build the module _trelkit first" >&2
  exit 1
fi

rm -rf "$out"
mkdir -p "$out/doxygen"
{ cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = $out/doxygen"; } | doxygen -
TRELKIT_DOXYGEN_XML="$out/doxygen/xml" PYTHONPATH="$build/python" \
  PYTHONDONTWRITEBYTECODE=1 \
  "$python" -m sphinx -W --keep-going -q -b html -d "$out/doctrees" docs "$out/html"
echo "build-docs: the manual is in $out/html/index.html"
