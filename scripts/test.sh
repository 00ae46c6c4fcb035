#!/usr/bin/env bash
# Builds everything twice (a normal build and an ASan+UBSan build) and runs the
# whole test suite in each, then the 64-bit Windows build with its tests under
# wine. Installs the build tools first on a bare Debian machine when it runs as
# root. KELPO_SKIP_WINDOWS=1 leaves the Windows build out.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v faketime >/dev/null || need+=(faketime)
command -v telnet >/dev/null || need+=(telnet)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  else
    echo "missing: ${need[*]} (install them, or run as root on Debian)" >&2
  fi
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

# The Windows build of 64-bit programs and its tests under wine (the script
# installs the cross compilers and wine when it runs as root). Both kinds, and
# the download folder, come from scripts/build-windows.sh on its own.
if [ "${KELPO_SKIP_WINDOWS:-}" != 1 ] &&
  { [ "$(id -u)" = 0 ] || { command -v x86_64-w64-mingw32-g++-posix && command -v wine; } >/dev/null; }; then
  echo "=== Windows build (64-bit) under wine"
  "$root/scripts/build-windows.sh" --kinds x86_64 --no-dist
fi
