#!/usr/bin/env bash
# Quick start, second command: on a fresh Debian 12 (or later) machine, installs what the tests
# need (make included) and runs `make test`: every suite, the sanitizer builds, the fuzzers and
# a warnings-as-errors Release build, ending with one summary. Run as root or with passwordless
# sudo.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh test
exec make --no-print-directory test
