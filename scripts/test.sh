#!/usr/bin/env bash
# Builds everything twice (a normal build and an ASan+UBSan build) and runs the
# whole test suite in each. Installs the build tools first on a bare Debian
# machine when it runs as root.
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
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  if [ $kind = asan ]; then
    dir="$root/build-asan"
    flags=(-DCMAKE_BUILD_TYPE=Debug -DKELPO_SANITIZE=ON)
  fi
  echo "=== $kind build in $dir"
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 120)
done
