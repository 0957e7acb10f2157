#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that one job needs:
#   install-deps.sh demo    building the Python module and drawing the demo
#   install-deps.sh test    the test command: every suite, sanitizers, fuzzers, pip install
#   install-deps.sh bench   the benchmarks (valgrind for the instruction counts)
#   install-deps.sh docs    the HTML manual (doxygen, Sphinx, breathe) and its browser check
#   install-deps.sh         all of them
# Idempotent: packages already installed are left alone and nothing runs when none is missing.
# Package names are those of Debian 12 and later (clang and libclang-rt-dev follow each
# release's default LLVM).
set -euo pipefail

build=(g++ cmake ninja-build make libeigen3-dev libgtest-dev)
python=(python3 python3-dev python3-numpy)
pictures=(python3-matplotlib python3-pil)
checks=(clang libclang-rt-dev pkg-config valgrind python3-pytest python3-venv python3-pip
  python3-setuptools python3-wheel)
# Optional companions of the Python layer, tested where installed: data frames, sweeps on a
# Dask cluster, notes in IPython, the README's examples executed as a notebook.
companions=(python3-pandas python3-distributed python3-ipython python3-nbconvert python3-nbformat
  python3-ipykernel)
manual=(doxygen python3-sphinx python3-breathe python3-myst-parser chromium)

case "${1:-all}" in
  demo) packages=("${build[@]}" "${python[@]}" "${pictures[@]}") ;;
  test) packages=("${build[@]}" "${python[@]}" "${pictures[@]}" "${checks[@]}" "${companions[@]}"
    "${manual[@]}") ;;
  docs) packages=("${build[@]}" "${python[@]}" "${pictures[@]}" "${manual[@]}") ;;
  bench) packages=("${build[@]}" "${python[@]}" libbenchmark-dev valgrind) ;;
  all) packages=("${build[@]}" "${python[@]}" "${pictures[@]}" "${checks[@]}" "${companions[@]}"
    "${manual[@]}"
    libbenchmark-dev) ;;
  *)
    echo "usage: install-deps.sh [demo|test|bench|docs|all]" >&2
    exit 2
    ;;
esac

if [ ! -r /etc/debian_version ] || ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps: this script needs a Debian system (apt-get, dpkg); install these yourself:" >&2
  echo "  ${packages[*]}" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO=(sudo -n)
  else
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: run as root (or with passwordless sudo): apt-get install ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=()
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  "${SUDO[@]}" apt-get update
  "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
