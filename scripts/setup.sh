#!/bin/sh
# Installs the Debian packages that the build, the tests and the benchmarks need.
# Safe to run again: packages already present are left as they are.
set -eu
packages="build-essential cmake ninja-build nasm clang libclang-rt-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  libunicorn-dev libvterm-dev libpng-dev tmux dosbox man-db"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -z "$missing" ]; then
  echo "setup: all packages present"
  exit 0
fi
echo "setup: installing$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
