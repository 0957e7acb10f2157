#!/usr/bin/env bash
# Quick start, first command: on a fresh Debian 12 (or later) machine, installs what the demo
# needs (make included) and runs `make demo`: it builds the Python module and solves,
# simulates and draws the built-in five-robot problem. Run as root or with passwordless sudo.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh demo
exec make --no-print-directory demo
