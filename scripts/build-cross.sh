#!/usr/bin/env bash
# Cross-builds the programs for other Linux processors with Debian's cross
# compilers and runs their tests under qemu's user-mode emulator:
#
#   scripts/build-cross.sh ARCH... [options]     ARCH: arm64, armhf or s390x
#
#   build-cross/ARCH/          the build (toolchain file cmake/ARCH.cmake)
#   build-cross/gtest-ARCH/    GoogleTest built from Debian's source for ARCH
#   build-cross/root-ARCH/     the emulated root for the loader: the cross C
#                              library, and for the end-to-end runs the clock
#                              library of ARCH
#
# The tests: CTest runs each test program through qemu-ARCH; the programs
# that tests start in turn (the door, the setup utility, the stand-in host) run
# where the kernel hands foreign programs to qemu (binfmt_misc), which this
# script switches on for ARCH as root and off again at its end. Without it
# (not root, or a chroot or container that may not) the tests that start
# programs are left out and the script says so and why.
#
# Options:
#   --tests all|unit|none   all: every test (the default for arm64); unit: the
#                           unit tests (the default for armhf and s390x); none
#   --compare               afterwards, this machine's door and every ARCH's play
#                           the same seeded visits, which must give the same
#                           bytes, and a mixed run of two processors' nodes on
#                           one host folder (tests/processors; needs the native
#                           build in build/, made here when missing)
#   --deb OUTDIR            the Debian package kelpo_<version>_<ARCH>.deb in
#                           OUTDIR (a build of its own without the tests)
#
# KELPO_JOBS=N limits the parallel jobs (default: the number of processors).
#
# Run as root on Debian, it installs what it needs first: the cross compilers,
# qemu-user, qemu-user-static, binfmt-support and the GoogleTest source.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build-cross"
. "$root/scripts/lib/packages.sh"

arches=()
tests=""
compare=0
deb=""
while [ $# -gt 0 ]; do
  case "$1" in
    arm64 | armhf | s390x) arches+=("$1") ;;
    --tests)
      tests=$2
      shift
      ;;
    --compare) compare=1 ;;
    --deb)
      deb=$(mkdir -p "$2" && cd "$2" && pwd)
      shift
      ;;
    *)
      echo "usage: $0 arm64|armhf|s390x... [--tests all|unit|none] [--compare] [--deb OUTDIR]" >&2
      exit 2
      ;;
  esac
  shift
done
[ ${#arches[@]} -gt 0 ] || {
  echo "usage: $0 arm64|armhf|s390x... [--tests all|unit|none] [--compare] [--deb OUTDIR]" >&2
  exit 2
}

triple_of() {
  case $1 in
    arm64) echo aarch64-linux-gnu ;;
    armhf) echo arm-linux-gnueabihf ;;
    s390x) echo s390x-linux-gnu ;;
  esac
}
qemu_of() {
  case $1 in
    arm64) echo qemu-aarch64 ;;
    armhf) echo qemu-arm ;;
    s390x) echo qemu-s390x ;;
  esac
}
tests_for() { if [ -n "$tests" ]; then echo "$tests"; elif [ "$1" = arm64 ]; then echo all; else echo unit; fi; }

need=(cmake=cmake ninja=ninja-build /usr/src/googletest/CMakeLists.txt=googletest
  qemu-aarch64-static=qemu-user-static update-binfmts=binfmt-support)
for a in "${arches[@]}"; do
  t=$(triple_of "$a")
  need+=("$t-g++=g++-$t" "$(qemu_of "$a")=qemu-user")
done
if [ $compare = 1 ]; then need+=("g++=g++" /usr/include/gtest/gtest.h=libgtest-dev faketime=faketime); fi
if [ -n "$deb" ]; then need+=(dpkg-deb=dpkg file=file dpkg-shlibdeps=dpkg-dev); fi
need_packages "${need[@]}"

jobs=${KELPO_JOBS:-$(nproc)}

# ---- binfmt_misc: the kernel starts ARCH's programs through qemu-ARCH-static.
# Only what this script switched on is switched off at its end.
binfmt_mounted=0
binfmt_enabled=()
binfmt_reason=""
binfmt_undo() {
  local name
  for name in "${binfmt_enabled[@]}"; do update-binfmts --disable "$name" >/dev/null 2>&1 || true; done
  [ $binfmt_mounted = 1 ] && umount /proc/sys/fs/binfmt_misc 2>/dev/null
  return 0
}
# The emulated roots that the tests' programs load from, in a folder of their
# own that every user may enter (see below); removed at the end.
qemu_roots=""
cleanup() {
  binfmt_undo
  [ -n "$qemu_roots" ] && rm -rf "$qemu_roots"
  return 0
}
trap cleanup EXIT
# binfmt_on ARCH PROGRAM: gives 0 when PROGRAM (built for ARCH) runs directly;
# else 1 with the reason in binfmt_reason.
binfmt_on() {
  local name misc=/proc/sys/fs/binfmt_misc
  name=$(qemu_of "$1")
  if [ "$(id -u)" != 0 ]; then
    binfmt_reason="not root: the kernel's binfmt_misc cannot be set"
    return 1
  fi
  if [ ! -e $misc/status ]; then
    if ! mount -t binfmt_misc binfmt_misc $misc 2>/dev/null; then
      binfmt_reason="binfmt_misc cannot be mounted here (a chroot or a container without the privilege)"
      return 1
    fi
    binfmt_mounted=1
  fi
  if ! grep -qx enabled "$misc/$name" 2>/dev/null; then
    if ! update-binfmts --enable "$name" >/dev/null 2>&1; then
      binfmt_reason="update-binfmts --enable $name was refused"
      return 1
    fi
    binfmt_enabled+=("$name")
  fi
  # bash gives 126 when the kernel cannot start the program.
  local code=0
  "$2" </dev/null >/dev/null 2>&1 || code=$?
  if [ $code = 126 ] || [ $code = 127 ]; then
    binfmt_reason="the kernel does not start $1 programs through $name"
    return 1
  fi
  return 0
}

# ---- the emulated root: the cross C library as /lib, and the clock library
# of ARCH where the tests preload it into the programs they start. The clock
# library comes from Debian's package of ARCH, unpacked here, not installed: an
# installed C library of ARCH beside the cross one would be mixed with it.
make_root() {
  local a=$1 dir=$out/root-$1 t
  t=$(triple_of "$a")
  mkdir -p "$dir"
  [ -L "$dir/lib" ] || ln -sfn "/usr/$t/lib" "$dir/lib"
  if [ "$2" = all ] && [ ! -e "$dir/usr/lib/$t/faketime/libfaketime.so.1" ]; then
    if [ "$(id -u)" = 0 ] && ! dpkg --print-foreign-architectures | grep -qx "$a"; then
      dpkg --add-architecture "$a"
      apt-get update -qq
    fi
    local get
    get=$(mktemp -d)
    (cd "$get" && apt-get download -qq "libfaketime:$a" 2>/dev/null) || true
    local pkg
    pkg=$(find "$get" -name "libfaketime_*.deb" | head -n 1)
    if [ -z "$pkg" ]; then
      rm -rf "$get"
      echo "missing: Debian's libfaketime for $a (as root, with $a added to dpkg's architectures)" >&2
      return 1
    fi
    dpkg-deb -x "$pkg" "$dir"
    rm -rf "$get"
  fi
}

gtest_for() {
  local a=$1 g=$out/gtest-$1
  if [ ! -f "$g/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "=== GoogleTest for $a"
    cmake -S /usr/src/googletest -B "$g/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$a.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
      -DCMAKE_INSTALL_PREFIX="$g/install" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
    cmake --build "$g/build" -j "$jobs" >/dev/null
    cmake --install "$g/build" >/dev/null
  fi
}

for a in "${arches[@]}"; do
  kind=$(tests_for "$a")
  # Only a package asked for: it has a build of its own below.
  [ "$kind" = none ] && [ $compare = 0 ] && [ -n "$deb" ] && continue
  dir=$out/$a
  flags=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$a.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELPO_WERROR=ON)
  if [ "$kind" = none ] && [ $compare = 0 ]; then
    flags+=(-DBUILD_TESTING=OFF)
  else
    gtest_for "$a"
    flags+=(-DBUILD_TESTING=ON -DGTest_DIR="$out/gtest-$a/install/lib/cmake/GTest")
  fi
  echo "=== $a build in $dir"
  t0=$(date +%s)
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $a built in $(($(date +%s) - t0)) s"
  [ "$kind" = none ] && continue

  make_root "$a" "$kind"
  # Some tests run the door as another user (the BBS user), who must reach
  # the loader and libraries too: the build folder may lie where only its
  # owner may enter (a clone under /root), so qemu loads from a copy of the
  # emulated root in a folder that every user may enter.
  if [ -z "$qemu_roots" ]; then
    qemu_roots=$(mktemp -d /tmp/kelpo-qemu-roots.XXXXXX)
    chmod 755 "$qemu_roots"
  fi
  rm -rf "${qemu_roots:?}/$a"
  cp -a "$out/root-$a" "$qemu_roots/$a"
  chmod 755 "$qemu_roots/$a"
  export QEMU_LD_PREFIX="$qemu_roots/$a"
  # Left out under emulation: what only a real processor's kernel shows. qemu's
  # user mode keeps its own command line in /proc/PID/cmdline, so the name a
  # program writes over its arguments (the lock-wait helper's) is not seen
  # there; and a child forked while another thread of the test sits in a
  # blocking lock request makes qemu's user mode itself fail an assertion in
  # the child (exit 127) before the test's code runs.
  emulated_only='^SharedOpenProcess\.(AKilledHelperLeavesTheWaitToTheRetry|AForkedChildWaitsAndEndsOfItsOwn)$'
  select=(-E "$emulated_only")
  [ "$kind" = unit ] && select+=(-LE e2e)
  if ! binfmt_on "$a" "$dir/door/KELPO.EXE"; then
    # The unit tests of the self-check start the door as well.
    select=(-LE e2e -E "^SelfCheck\\.|$emulated_only")
    echo "=== $a: the tests that start programs are left out: $binfmt_reason"
    echo "binfmt skipped for $a: $binfmt_reason"
  fi
  t0=$(date +%s)
  # Under emulation a busy machine now and then delays a program past a
  # test's wait for it: a failed test is run once more; a test that fails on
  # its own fails both times.
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 180 --repeat until-pass:2 "${select[@]}") |
    tee "$dir/ctest-summary.txt"
  echo "=== $a tests ($kind) passed in $(($(date +%s) - t0)) s"
  unset QEMU_LD_PREFIX
done

# ---- the same bytes on every processor, and nodes of two processors at once
if [ $compare = 1 ]; then
  host="$root/build"
  if [ ! -f "$host/CMakeCache.txt" ]; then
    host="$out/native"
    cmake -S "$root" -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
      -DKELPO_WERROR=ON >/dev/null
  fi
  cmake --build "$host" -j "$jobs" --target same_bytes_test kelpo_exe standin_host
  doors=""
  mixed=${arches[0]}
  for a in "${arches[@]}"; do
    doors+="${doors:+;}$a,$out/$a/door/KELPO.EXE,$(qemu_of "$a"),/usr/$(triple_of "$a")"
    [ "$a" = s390x ] && mixed=s390x  # the big-endian one, when it is there
  done
  export KELPO_OTHER_DOORS="$doors" KELPO_MIXED_WITH="$mixed"
  echo "=== the same visits on x86-64 and ${arches[*]}; mixed nodes with $mixed"
  t0=$(date +%s)
  logs=$(mktemp -d)
  pids=()
  for a in "${arches[@]}"; do
    "$host/tests/processors/same_bytes_test" --gtest_filter="Processors/SameBytes.*/$a" >"$logs/$a.txt" 2>&1 &
    pids+=($!)
  done
  "$host/tests/processors/same_bytes_test" --gtest_filter="MixedNodes.*:OtherProcessors.*" >"$logs/mixed.txt" 2>&1 &
  pids+=($!)
  failed=0
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  for f in "$logs"/*.txt; do
    echo "--- $(basename "$f" .txt)"
    if [ $failed = 1 ]; then cat "$f"; else grep -E '^\[ +(OK|PASSED|FAILED) +\]' "$f" || true; fi
  done
  rm -rf "$logs"
  [ $failed = 0 ] || exit 1
  echo "=== the same bytes on every processor, mixed nodes passed in $(($(date +%s) - t0)) s"
fi

# ---- the Debian package
# The programs are built as for the amd64 package (Release, no tests) and
# packed by CPack with the architecture's Debian name. Versioned Depends are
# worked out from the symbol versions the programs need: dpkg-shlibdeps knows
# only the libraries of the installed architectures, and for the cross run
# times it would name the cross packages (libc6-arm64-cross) instead of the
# ones a Raspberry Pi has.
cross_depends() {  # TRIPLE PROGRAM...
  local t=$1 needs glibc cxx gcc
  shift
  needs=$("$t-objdump" -T "$@" | grep -o '(GLIBC_[0-9.]*)\|(GLIBCXX_3\.4\.[0-9]*)\|(GCC_[0-9.]*)' | tr -d '()')
  glibc=$(grep '^GLIBC_' <<<"$needs" | sed 's/^GLIBC_//' | sort -uV | tail -n 1)
  gcc=$(grep '^GCC_' <<<"$needs" | sed 's/^GCC_//' | sort -uV | tail -n 1)
  cxx=$(grep '^GLIBCXX_' <<<"$needs" | sed 's/^GLIBCXX_3\.4\.//' | sort -un | tail -n 1)
  # GLIBCXX_3.4.N first came with these GCC releases, the versions of Debian's
  # libstdc++6 that carry it.
  case ${cxx:-0} in
    29) cxx=11 ;; 30) cxx=12 ;; 31) cxx=13 ;; 32) cxx=14 ;; 33) cxx=15 ;;
    *)
      echo "build-cross.sh: no Debian version known for GLIBCXX_3.4.$cxx" >&2
      return 1
      ;;
  esac
  echo "libc6 (>= $glibc), libgcc-s1 (>= ${gcc:-3.0}), libstdc++6 (>= $cxx)"
}

# A whole visit of the packaged door for ARCH, run under qemu from the unpacked
# package by the stand-in host of this machine: the title, the school, the
# test answered right, the note and the news, back to the host.
packaged_visit() {  # ARCH DEB
  local a=$1 pkg=$2 tools=$out/native-tools try
  if [ ! -x "$tools/tools/standin_host" ]; then
    cmake -S "$root" -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$tools" -j "$jobs" --target standin_host >/dev/null
  fi
  try=$(mktemp -d)
  dpkg-deb -x "$pkg" "$try/unpacked"
  local door=$try/unpacked/opt/dogworld/kelpo/KELPO.EXE host=$try/dogworld/
  mkdir -p "$host/kelpo"
  printf '%s\r\n1\r\n1\r\n' "$host" >"$host/kelpo/KELPO.CFG"
  : >"$host/DOG.EXE"
  : >"$host/DOG.NWS"
  local i
  for i in $(seq 1 25); do printf 'What does a dog bury, number %d\r\n' "$i"; done >"$host/kelpo/QUESTION.DAT"
  for i in $(seq 1 25); do printf 'Bone\r\n'; done >"$host/kelpo/ANSWER.DAT"
  # shellcheck disable=SC2016 # $1 and $2 are the script's own
  printf '#!/bin/sh\nexec %s -0 "$1" -L /usr/%s "%s" "$2"\n' "$(qemu_of "$a")" "$(triple_of "$a")" "$door" \
    >"$host/kelpo/RUN.SH"
  chmod +x "$host/kelpo/RUN.SH"
  printf '%skelpo/RUN.SH %skelpo/KELPO.EXE /N:*\r\n`9Rustwag'"'"'s Barkademy\r\n' "$host" "$host" >"$host/3RDPARTY.MNU"
  "$tools/tools/standin_host" add --host "$host" --user "Mara Quill" --dog '`#Biscuit' --notes 7 \
    --level 2 --bones 5000 >/dev/null
  # The caller on pipes: each key once the screen asks for it.
  mkfifo "$try/keys"
  ("$tools/tools/standin_host" visit --host "$host" --user "Mara Quill" --node 2 --utf8 no --plain \
    --keep-notes <"$try/keys" 2>&1 | cat >"$try/screen.txt") &
  local visit=$!
  exec 9>"$try/keys"
  local ok=1 step want key
  declare -A seen=()
  for step in "PAW A KEY!| " "ake the TEST!|T" "ay the fee|P" "Answer: |one\r" \
    "PAW A KEY!| " "The module ended with errorlevel 0|"; do
    want=${step%%|*}
    key=${step#*|}
    # Each wait is for one more showing of its text than the waits before saw.
    seen[$want]=$((${seen[$want]:-0} + 1))
    for i in $(seq 1 300); do
      [ "$(grep -aoF "$want" "$try/screen.txt" 2>/dev/null | wc -l)" -ge "${seen[$want]}" ] && break
      sleep 0.1
    done
    if [ "$(grep -aoF "$want" "$try/screen.txt" | wc -l)" -lt "${seen[$want]}" ]; then
      ok=0
      break
    fi
    [ -n "$key" ] && printf '%b' "$key" >&9
  done
  exec 9>&-
  wait "$visit" || ok=0
  local note_size
  note_size=$(stat -c %s "$host/NOTE.7" 2>/dev/null || echo 0)
  if [ $ok = 1 ] && [ "$note_size" = 715 ] && grep -q 'BARKADEMY' "$host/DOG.NWS"; then
    echo "=== $a package: a whole visit under $(qemu_of "$a") from the unpacked package (a note of 715 bytes, the news)"
    rm -rf "$try"
    return 0
  fi
  echo "build-cross.sh: the packaged $a door did not play a whole visit (note: $note_size bytes):" >&2
  cat "$try/screen.txt" >&2
  rm -rf "$try"
  return 1
}

if [ -n "$deb" ]; then
  version=$(sed -n 's/^project(kelpo VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  for a in "${arches[@]}"; do
    dir=$out/pkg-$a
    echo "=== the Debian package for $a in $dir"
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$a.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$dir" -j "$jobs" --target kelpo_exe kelpocfg >/dev/null
    depends=$(cross_depends "$(triple_of "$a")" "$dir/door/KELPO.EXE" "$dir/setup/KELPOCFG.EXE")
    rm -f "$dir"/kelpo_*.deb
    (cd "$dir" && cpack -G DEB -D CPACK_DEBIAN_PACKAGE_ARCHITECTURE="$a" \
      -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF -D CPACK_DEBIAN_PACKAGE_DEPENDS="$depends" >/dev/null)
    name="kelpo_${version}_$a.deb"
    cp "$dir/$name" "$deb/$name"
    dpkg-deb -I "$deb/$name" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\):/   \1:/p'
    if command -v "$(qemu_of "$a")" >/dev/null; then
      packaged_visit "$a" "$deb/$name"
    else
      echo "=== $a package: no visit played ($(qemu_of "$a") is missing)"
    fi
  done
fi
