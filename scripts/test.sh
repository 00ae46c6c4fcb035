#!/usr/bin/env bash
# Builds everything twice (a normal build and an ASan+UBSan build) and runs the
# whole test suite in each, builds both programs once more from a copy of the
# tree without tests/support/, runs every build command that the README gives
# a sysop as written, makes the release twice and plays from the installed
# package, then the visits in xterm.js in Chromium, as root on Linux with FUSE
# a short run of several machines on a GlusterFS volume, a short run of every
# fuzz target, the tests and visits on other processors under qemu, and the
# 64-bit Windows build with its tests and visits under wine. Installs what the
# steps need first on a bare Debian machine when it runs as root.
# KELPO_SKIP_RELEASE=1, KELPO_SKIP_BROWSER=1, KELPO_SKIP_FUZZ=1,
# KELPO_SKIP_CROSS=1 and KELPO_SKIP_WINDOWS=1 leave those steps out.
#
# It ends with one line per step: passed, FAILED, or skipped and why; a step
# that this machine could have run but that was left out says so loudly. A
# failed step does not stop the command: the steps after it run too, so one
# unreachable package registry hides no other result, and the command then
# ends with 1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

. "$root/scripts/lib/packages.sh"
. "$root/scripts/lib/steps.sh"

# Every step in its order, as the summary lists them. A new step adds its name
# and label here and a block below that runs it with step_run or skip_step.
step_define normal "normal build and tests"
step_define asan "ASan+UBSan build and tests"
step_define bare "programs without test support"
step_define docs "the documented builds"
step_define release "release: packages, twice"
step_define browser "visits in xterm.js in Chromium"
step_define gluster "GlusterFS, two clients"
step_define fuzz "fuzz targets, 3 s each"
step_define cross "other processors under qemu"
step_define windows "Windows 64-bit under wine"
trap 'step_summary_at_exit $?' EXIT

is_root() { [ "$(id -u)" = 0 ]; }
# The GlusterFS run needs root on Linux with FUSE and / a mount point of its
# own (not so in a chroot, where the second client cannot be made); there it
# can run, and what it needs besides is installed.
gluster_possible() {
  is_root && [ "$(uname -s)" = Linux ] && [ -c /dev/fuse ] &&
    awk '$5 == "/" { found = 1 } END { exit !found }' /proc/self/mountinfo 2>/dev/null
}

need_packages cmake=cmake ninja=ninja-build g++=g++ /usr/include/gtest/gtest.h=libgtest-dev \
  faketime=faketime telnet=telnet dpkg-shlibdeps=dpkg-dev file=file lintian=lintian zip=zip \
  setpriv=util-linux clang-format=clang-format || true
if gluster_possible; then
  need_packages glusterd=glusterfs-server mount.glusterfs=glusterfs-client ip=iproute2 \
    nsenter=util-linux flock=util-linux || true
fi

jobs=$(nproc)
build_and_test() {  # build_and_test KIND
  local kind=$1 dir="$root/build" log
  local flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DKELPO_WERROR=ON)
  if [ "$kind" = asan ]; then
    dir="$root/build-asan"
    flags=(-DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DKELPO_WERROR=ON -DKELPO_SANITIZE=ON)
  fi
  echo "=== $kind build in $dir"
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  log="$dir/ctest-summary.txt"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 120) | tee "$log"
  sed -n 's/.*tests passed, .* out of \([0-9]*\)$/\1 tests/p' "$log" | tail -n 1 >"$step_detail"
}
step_normal() { build_and_test normal; }
step_asan() { build_and_test asan; }
step_run normal step_normal
step_run asan step_asan

# Both programs configured and built from a copy of the tree without
# tests/support/ (BUILD_TESTING=OFF): they need nothing of the test support.
# Every configure also walks the programs' links and stops at one that
# reaches it (cmake/link_rules.cmake).
step_bare() {
  echo "=== the programs without tests/support/"
  sh "$root/tests/house/programs_without_support.sh" "$root" "$jobs" | tee "$step_detail"
}
step_run bare step_bare

# Every build command that the README and KELPO.DOC give a sysop, run exactly
# as written there, each in a clean copy of the committed tree
# (scripts/doc-builds.sh), so that a documented command cannot break unseen.
step_docs() {
  echo "=== the documented builds"
  "$root/scripts/doc-builds.sh"
  tail -n 1 "$root/build/doc-builds.txt" >"$step_detail"
}
step_run docs step_docs

# The release as a sysop downloads it, made twice and compared byte for byte,
# the .deb checked by lintian, unpacked into a scratch root and played from as
# a BBS user that is not root (scripts/release-check.sh). The Windows zip
# needs the mingw-w64 compilers, installed as root.
release_possible() {
  is_root || { command -v x86_64-w64-mingw32-g++-posix && command -v i686-w64-mingw32-g++-posix &&
    command -v lintian && command -v dpkg-shlibdeps; } >/dev/null
}
step_release() {
  echo "=== the release, twice"
  "$root/scripts/release-check.sh" "$root/build" "$root/build/dist"
  echo "$(ls "$root/build/dist" | wc -l) files, the same bytes twice, installed and played" >"$step_detail"
}
if [ "${KELPO_SKIP_RELEASE:-}" = 1 ]; then
  skip_step release "KELPO_SKIP_RELEASE=1" "$(release_possible && echo could)"
elif ! release_possible; then
  skip_step release "needs mingw-w64, lintian and dpkg-dev (run as root to have them installed)"
else
  step_run release step_release
fi

# Whole visits in a real terminal: xterm.js in headless Chromium, over telnet
# and on a pty (scripts/browser.sh installs Node, npm and Chromium as root; not
# root and without them, the step says it is left out). KELPO_SKIP_BROWSER=1
# leaves it out.
browser_possible() {
  is_root || { command -v node && command -v npm && command -v "${KELPO_CHROMIUM:-chromium}"; } >/dev/null
}
if [ "${KELPO_SKIP_BROWSER:-}" = 1 ]; then
  skip_step browser "KELPO_SKIP_BROWSER=1" "$(browser_possible && echo could)"
elif ! browser_possible; then
  skip_step browser "needs node, npm and chromium (run as root to have them installed)"
else
  step_browser() {
    echo "=== visits in xterm.js in Chromium"
    "$root/scripts/browser.sh" "$root/build"
  }
  step_run browser step_browser
fi

# Two machines sharing one host directory on a real distributed file system:
# the split turns race and load run on a GlusterFS volume, checked on the brick.
# The run says itself when it cannot be had ("gluster run skipped: why").
step_gluster() {
  echo "=== two clients on one GlusterFS volume"
  local log="$root/build/gluster-run.txt"
  KELPO_BUILD="$root/build" "$root/tools/gluster_run.sh" --short | tee "$log"
  sed -n 's/^gluster run skipped: //p' "$log" | head -n 1 >"$root/build/gluster-skipped.txt"
}
rm -f "$root/build/gluster-skipped.txt"
step_run gluster step_gluster
reason=$(cat "$root/build/gluster-skipped.txt" 2>/dev/null || true)
if [ -n "$reason" ]; then
  if gluster_possible; then
    skip_step gluster "$reason" could
  else
    skip_step gluster "$reason"
  fi
fi

# A short run of every fuzz target from its seed corpus, so that a parser that
# breaks shows here; clang is installed as root. A longer campaign:
# scripts/fuzz.sh 300.
fuzz_possible() { is_root || command -v clang++ >/dev/null; }
if [ "${KELPO_SKIP_FUZZ:-}" = 1 ]; then
  skip_step fuzz "KELPO_SKIP_FUZZ=1" "$(fuzz_possible && echo could)"
elif ! fuzz_possible; then
  skip_step fuzz "no clang++ (run as root to have it installed)"
else
  step_fuzz() {
    echo "=== fuzz targets, 3 seconds each"
    "$root/scripts/fuzz.sh" 3
  }
  step_run fuzz step_fuzz
fi

# Further steps go here, each with its step_define at the top.

# The door on other processors under qemu (scripts/build-cross.sh installs the
# cross compilers and qemu as root): arm64 with every test, the programs that
# tests start run by the kernel through qemu (binfmt_misc, switched on for the
# step and off again); armhf and big-endian s390x with the unit tests; then
# the same seeded visits on x86-64 and each of them, which must leave the same
# bytes in every file and on the caller's screen, and nodes of x86-64 and
# s390x on one host folder at once. Where binfmt_misc cannot be set (not root,
# a chroot) the runs that need it are left out and the step says so and why.
cross_possible() {
  is_root || { command -v aarch64-linux-gnu-g++ && command -v arm-linux-gnueabihf-g++ &&
    command -v s390x-linux-gnu-g++ && command -v qemu-aarch64; } >/dev/null
}
if [ "${KELPO_SKIP_CROSS:-}" = 1 ]; then
  skip_step cross "KELPO_SKIP_CROSS=1" "$(cross_possible && echo could)"
elif ! cross_possible; then
  skip_step cross "no cross compilers or qemu (run as root to have them installed)"
else
  step_cross() {
    echo "=== other processors under qemu"
    local log="$root/build/cross-run.txt" t0 counts reason
    t0=$(date +%s)
    "$root/scripts/build-cross.sh" arm64 armhf s390x --compare | tee "$log"
    counts=$(for a in arm64 armhf s390x; do
      sed -n "s/.*tests passed, .* out of \([0-9]*\)$/$a \1/p" "$root/build-cross/$a/ctest-summary.txt" | tail -n 1
    done | paste -sd, - | sed 's/,/, /g')
    reason=$(sed -n 's/^binfmt skipped for [a-z0-9]*: //p' "$log" | head -n 1)
    if [ -n "$reason" ]; then
      echo "$reason (ran without it: unit tests $counts, the same bytes, mixed nodes)" >"$root/build/cross-skipped.txt"
    fi
    echo "tests $counts; the same bytes on 3 processors; mixed nodes; $(($(date +%s) - t0)) s" >"$step_detail"
  }
  rm -f "$root/build/cross-skipped.txt"
  step_run cross step_cross
  if [ -s "$root/build/cross-skipped.txt" ] && [[ "${step_results[cross]}" == passed* ]]; then
    skip_step cross "$(cat "$root/build/cross-skipped.txt")"
  fi
fi

# The Windows build of 64-bit programs, its tests and the visits under wine (the script
# installs the cross compilers and wine when it runs as root). Both kinds, and
# the download folder, come from scripts/build-windows.sh on its own.
windows_possible() {
  is_root || { command -v x86_64-w64-mingw32-g++-posix && command -v wine; } >/dev/null
}
if [ "${KELPO_SKIP_WINDOWS:-}" = 1 ]; then
  skip_step windows "KELPO_SKIP_WINDOWS=1" "$(windows_possible && echo could)"
elif ! windows_possible; then
  skip_step windows "no mingw-w64 compiler or wine (run as root to have them installed)"
else
  step_windows() {
    echo "=== Windows build (64-bit) under wine"
    "$root/scripts/build-windows.sh" --kinds x86_64 --no-dist
  }
  step_run windows step_windows
fi

[ "$step_failures" = 0 ] || exit 1
