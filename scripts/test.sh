#!/usr/bin/env bash
# Builds everything twice (a normal build and an ASan+UBSan build) and runs the
# whole test suite in each, then the 64-bit Windows build with its tests under
# wine, and, as root on Linux with FUSE, a short run of several machines on a
# GlusterFS volume. Installs the build tools first on a bare Debian machine when
# it runs as root. KELPO_SKIP_WINDOWS=1 leaves the Windows build out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

. "$root/scripts/lib/packages.sh"
need_packages cmake=cmake ninja=ninja-build g++=g++ /usr/include/gtest/gtest.h=libgtest-dev \
  faketime=faketime telnet=telnet || true
# GlusterFS for the run of two machines on one volume (root on Linux with FUSE only).
if [ "$(id -u)" = 0 ] && [ "$(uname -s)" = Linux ] && [ -c /dev/fuse ]; then
  need_packages glusterd=glusterfs-server mount.glusterfs=glusterfs-client || true
fi

jobs=$(nproc)
for kind in normal asan; do
  dir="$root/build"
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DKELPO_WERROR=ON)
  if [ $kind = asan ]; then
    dir="$root/build-asan"
    flags=(-DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DKELPO_WERROR=ON -DKELPO_SANITIZE=ON)
  fi
  echo "=== $kind build in $dir"
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 120)
done

# Whole visits in a real terminal: xterm.js in headless Chromium, over telnet
# and on a pty (scripts/browser.sh installs Node, npm and Chromium as root; not
# root and without them, the step says it is left out). KELPO_SKIP_BROWSER=1
# leaves it out.
if [ "${KELPO_SKIP_BROWSER:-}" != 1 ]; then
  echo "=== visits in xterm.js in Chromium"
  if [ "$(id -u)" = 0 ] || { command -v node && command -v npm && command -v "${KELPO_CHROMIUM:-chromium}"; } >/dev/null; then
    "$root/scripts/browser.sh" "$root/build"
  else
    echo "left out: needs node, npm and chromium (or root to install them)"
  fi
fi

# Two machines sharing one host directory on a real distributed file system:
# the split turns race and load run on a GlusterFS volume, checked on the brick.
echo "=== two clients on one GlusterFS volume"
KELPO_BUILD="$root/build" "$root/tools/gluster_run.sh" --short

# A short run of every fuzz target from its seed corpus, so that a parser that
# breaks shows here; where clang cannot be had (not root, not installed) it is
# left out. A longer campaign: scripts/fuzz.sh 300.
if [ "${KELPO_SKIP_FUZZ:-}" != 1 ] && { [ "$(id -u)" = 0 ] || command -v clang++ >/dev/null; }; then
  echo "=== fuzz targets, 3 seconds each"
  "$root/scripts/fuzz.sh" 3
fi

# The Windows build of 64-bit programs, its tests and the visits under wine (the script
# installs the cross compilers and wine when it runs as root). Both kinds, and
# the download folder, come from scripts/build-windows.sh on its own.
if [ "${KELPO_SKIP_WINDOWS:-}" != 1 ] &&
  { [ "$(id -u)" = 0 ] || { command -v x86_64-w64-mingw32-g++-posix && command -v wine; } >/dev/null; }; then
  echo "=== Windows build (64-bit) under wine"
  "$root/scripts/build-windows.sh" --kinds x86_64 --no-dist
fi
