#!/usr/bin/env bash
# Proves the quick start on a fresh machine: builds a minimal Debian root with debootstrap
# (bash and apt, nothing else), copies a clone of this repository's HEAD into it, runs the two
# quick-start commands there as root, and reports how long each took and how it ended.
#
#   sudo bash scripts/fresh-debian.sh [SUITE] [COMMANDS]
#
# SUITE: bookworm (Debian 12, the default), trixie (Debian 13) or sid (unstable).
# COMMANDS: what to run, in order, comma-separated: demo, test (default: demo,test).
# Environment: TRELKIT_ROOT_DIR, where the root is made (default /var/tmp/trelkit-<suite>; it is
# removed first and, unless KEEP_ROOT=1, after); MIRROR, the Debian archive (default: the one
# this machine's apt uses). Logs, the test stages' logs and the report (report.txt) go to
# build/fresh-<suite>/.
# Needs root, debootstrap and git on this machine, about 3 GB of disk, and takes a while: the
# packages alone are some 300 MB. Not part of the test command.
set -euo pipefail

suite=${1:-bookworm}
commands=${2:-demo,test}
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${TRELKIT_ROOT_DIR:-/var/tmp/trelkit-$suite}
out="$repo/build/fresh-$suite"

die() { echo "fresh-debian: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap and chroot)"
command -v debootstrap >/dev/null || die "needs debootstrap (apt-get install debootstrap)"
command -v git >/dev/null || die "needs git"

# The archive this machine already uses, so that no host name is written down here.
mirror=${MIRROR:-}
if [ -z "$mirror" ]; then
  mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources \
    2>/dev/null | grep -v security | head -n 1 || true)
fi
if [ -z "$mirror" ] && [ -r /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' \
    /etc/apt/sources.list)
fi
[ -n "$mirror" ] || die "no Debian archive found in /etc/apt; set MIRROR"

mkdir -p "$out"
report="$out/report.txt"
: >"$report"
say() { echo "$*" | tee -a "$report"; }

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2>/dev/null || true
  done
  if [ "${KEEP_ROOT:-0}" != 1 ] && [ -d "$root" ]; then
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

rm -rf --one-file-system "$root"
say "fresh-debian: $suite root in $root from $mirror"
start=$(date +%s)
# An archive snapshot's suites may be past their Valid-Until date; apt in the root is told the
# same below.
if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$out/debootstrap.log" 2>&1; then
  tail -n 20 "$out/debootstrap.log" >&2
  die "debootstrap failed (log: $out/debootstrap.log)"
fi
say "debootstrap: $(($(date +%s) - start)) s"
echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99trelkit-snapshot"
cp /etc/resolv.conf "$root/etc/resolv.conf"
for fs in proc sys dev dev/pts; do
  mount --bind "/$fs" "$root/$fs"
  mounted+=("$root/$fs")
done

# A clone of the committed tree, as a new user gets it (no build trees, no local changes), at
# this folder inside the root.
guest_tree=/root/trelkit
git clone --quiet --no-hardlinks "$repo" "$root$guest_tree"
git -C "$root$guest_tree" checkout --quiet "$(git -C "$repo" rev-parse HEAD)"
say "clone: $(git -C "$repo" rev-parse --short HEAD)"

status=0
IFS=, read -r -a steps <<<"$commands"
for step in "${steps[@]}"; do
  case "$step" in
    demo | test) ;;
    *) die "unknown command '$step' (demo or test)" ;;
  esac
  begin=$(date +%s)
  if chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb LANG=C.UTF-8 /bin/bash -c "cd $guest_tree && bash ./$step.sh" >"$out/$step.log" 2>&1; then
    result=passed
  else
    result="FAILED (exit $?)"
    status=1
  fi
  say "$step.sh: $result in $(($(date +%s) - begin)) s (log: $out/$step.log)"
done

# The test stages' own logs and the summary, kept after the root is gone.
if [ -d "$root$guest_tree/build/test-logs" ]; then
  rm -rf "$out/test-logs"
  cp -r "$root$guest_tree/build/test-logs" "$out/test-logs"
fi
if [ -r "$out/test.log" ]; then
  sed -n '/^== test summary/,$p' "$out/test.log" | tee -a "$report"
fi
chroot "$root" /bin/bash -c 'for p in g++ cmake python3 python3-numpy libeigen3-dev; do
  dpkg-query -W -f="  \${Package} \${Version}\n" "$p" 2>/dev/null; done' | tee -a "$report" || true
say "fresh-debian: $suite total $(($(date +%s) - start)) s"
exit $status
