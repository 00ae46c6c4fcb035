#!/usr/bin/env bash
# Cross-builds KELPO.EXE and KELPOCFG.EXE for Windows, 32-bit and 64-bit, as
# static console programs with Debian's mingw-w64 compilers, runs the unit
# tests of each kind under wine, and leaves what a sysop downloads:
#
#   build-windows/dist/          KELPO.EXE, KELPOCFG.EXE, door32_bbs.exe (the
#                                stand-in BBS node for trying a visit; 32-bit:
#                                they run on 32- and 64-bit Windows alike) and
#                                KELPO.DOC
#   build-windows/dist/WIN64/    the same three programs for 64-bit Windows
#   build-windows/kelpo-windows.zip   the dist folder as one file
#
# Options:
#   --kinds "x86_64 i686"   the kinds to build (64-bit x86_64, 32-bit i686)
#   --no-tests              build the programs only, without the tests (no
#                           GoogleTest or wine needed): a release's build
#   --no-visits             leave out the visits under wine (scripts/windows-visits.sh:
#                           the usage text (also in a console of its own),
#                           KELPOCFG from a script, a visit with DOOR.SYS on
#                           pipes, two processes racing for KELPO.DAT,
#                           visits over an inherited socket with DOOR32.SYS, among
#                           them a stalled and a slow caller and Ctrl-C, local play,
#                           a directory at each shared file), which need the Linux
#                           stand-in host, built here when missing
#   --no-dist               leave out the dist folder and the zip
#   --zip NAME              the zip's file name (default kelpo-windows.zip)
#
# With SOURCE_DATE_EPOCH set (scripts/release.sh sets it from the commit), the
# zip's entries carry that time and come in a fixed order, so that two builds
# of one commit give the same zip.
#
# Run as root on Debian, it installs what it needs first: the compilers, the
# GoogleTest source, zip, and wine (with the i386 architecture for 32-bit wine
# when the i686 tests are to run), and for the visits the ru_RU.UTF-8 locale,
# which gives wine the Cyrillic ANSI code page.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/build-windows"

kinds=(x86_64 i686)
tests=1
visits=1
dist=1
zip_name=kelpo-windows.zip
while [ $# -gt 0 ]; do
  case "$1" in
    --kinds)
      read -r -a kinds <<<"$2"
      shift 2
      ;;
    --no-tests)
      tests=0
      shift
      ;;
    --no-visits)
      visits=0
      shift
      ;;
    --no-dist)
      dist=0
      shift
      ;;
    --zip)
      zip_name=$2
      shift 2
      ;;
    *)
      echo "usage: $0 [--kinds \"x86_64 i686\"] [--no-tests] [--no-visits] [--no-dist] [--zip NAME]" >&2
      exit 2
      ;;
  esac
done
want() {
  local k
  for k in "${kinds[@]}"; do [ "$k" = "$1" ] && return 0; done
  return 1
}

# ---- what the build needs
need=()
want x86_64 && ! command -v x86_64-w64-mingw32-g++-posix >/dev/null && need+=(g++-mingw-w64-x86-64-posix)
want i686 && ! command -v i686-w64-mingw32-g++-posix >/dev/null && need+=(g++-mingw-w64-i686-posix)
[ $tests = 1 ] && [ ! -f /usr/src/googletest/CMakeLists.txt ] && need+=(googletest)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
[ $dist = 1 ] && ! command -v zip >/dev/null && need+=(zip)
if [ $tests = 1 ] && [ $visits = 1 ]; then
  command -v g++ >/dev/null || need+=(g++)
  command -v bc >/dev/null || need+=(bc)
  command -v iconv >/dev/null || need+=(libc-bin)
  [ -d /usr/share/i18n/locales ] || need+=(locales)
fi
if [ $tests = 1 ]; then
  command -v wine >/dev/null || need+=(wine)
  want x86_64 && [ ! -e /usr/lib/wine/wine64 ] && need+=(wine64)
  want i686 && [ ! -e /usr/lib/wine/wine ] && need+=(wine32:i386)
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    case " ${need[*]} " in
      *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;;
    esac
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  else
    echo "missing: ${need[*]} (install them, or run as root on Debian)" >&2
    exit 1
  fi
fi

# The visit from folders in Cyrillic runs wine in the ru_RU.UTF-8 locale.
if [ $tests = 1 ] && [ $visits = 1 ] && ! locale -a 2>/dev/null | grep -qix "ru_RU.utf8"; then
  if [ "$(id -u)" = 0 ]; then
    localedef -i ru_RU -f UTF-8 ru_RU.UTF-8
  else
    echo "missing: the ru_RU.UTF-8 locale (localedef -i ru_RU -f UTF-8 ru_RU.UTF-8 as root)" >&2
    exit 1
  fi
fi

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

# ---- wine: a prefix of our own and a server kept warm for the whole run
# (a test program then starts in a tenth of a second instead of seconds; with
# its streams on /dev/null, so that no wine service holds ctest's pipes).
if [ $tests = 1 ]; then
  export WINEPREFIX="$out/wine"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts
  mkdir -p "$WINEPREFIX"
  t0=$(date +%s)
  setsid wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
  echo "=== wine ready in $(($(date +%s) - t0)) s ($WINEPREFIX)"
fi

for kind in "${kinds[@]}"; do
  triple=$kind-w64-mingw32
  toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw.cmake" -DKELPO_WINDOWS_ARCH="$kind")
  gtest="$out/gtest-$kind"
  if [ $tests = 1 ] && [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    echo "=== GoogleTest for $kind"
    cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja "${toolchain[@]}" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
      -DCMAKE_INSTALL_PREFIX="$gtest/install" >/dev/null
    cmake --build "$gtest/build" -j "$jobs" >/dev/null
    cmake --install "$gtest/build" >/dev/null
  fi
  dir="$out/$kind"
  echo "=== $kind build in $dir"
  t0=$(date +%s)
  if [ $tests = 1 ]; then
    cmake -S "$root" -B "$dir" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DKELPO_WERROR=ON \
      -DGTest_DIR="$gtest/install/lib/cmake/GTest" >/dev/null
    cmake --build "$dir" -j "$jobs"
  else
    cmake -S "$root" -B "$dir" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$dir" -j "$jobs" --target kelpo_exe kelpocfg door32_bbs
  fi
  echo "=== $kind built in $(($(date +%s) - t0)) s"
  if [ $tests = 1 ]; then
    t0=$(date +%s)
    # A wine process that fails to start under load ("could not load
    # kernel32.dll") fails its test without running it: such a test is run
    # again, up to twice; a test that fails on its own fails every time.
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 120 --repeat until-pass:3)
    echo "=== $kind tests passed in $(($(date +%s) - t0)) s"
    if [ $visits = 1 ]; then
      # The stand-in host game is a Linux program; a build of the test command
      # is used when there, else one of its own without the tests.
      linux="$root/build"
      if [ ! -x "$linux/tools/standin_host" ]; then
        linux="$out/linux-tools"
        cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
        cmake --build "$linux" -j "$jobs" --target standin_host >/dev/null
      fi
      t0=$(date +%s)
      # A short folder: KELPOCFG's directory field takes 54 characters, as on DOS.
      visits_dir=$(mktemp -d /tmp/kelpo-visits-$kind.XXXXXX)
      "$root/scripts/windows-visits.sh" "$dir" "$linux" "$visits_dir"
      rm -rf "$visits_dir"
      echo "=== $kind visits under wine passed in $(($(date +%s) - t0)) s"
    fi
  fi
done

# ---- the sysop's download
if [ $dist = 1 ]; then
  rm -rf "$out/dist" "$out/$zip_name"
  mkdir -p "$out/dist"
  put() {  # put KIND FOLDER: the three programs of one kind, stripped
    local exe
    for exe in door/KELPO.EXE setup/KELPOCFG.EXE tools/door32_bbs.exe; do
      [ -f "$out/$1/$exe" ] && "$1-w64-mingw32-strip" -o "$2/${exe#*/}" "$out/$1/$exe"
    done
    return 0
  }
  if want i686; then
    put i686 "$out/dist"
    if want x86_64; then
      mkdir -p "$out/dist/WIN64"
      put x86_64 "$out/dist/WIN64"
    fi
  else
    put x86_64 "$out/dist"
  fi
  # The guide with DOS line ends, as Windows editors show it.
  sed 's/\r*$/\r/' "$root/KELPO.DOC" >"$out/dist/KELPO.DOC"
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    find "$out/dist" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  fi
  (cd "$out/dist" && find . -type f | LC_ALL=C sort | sed 's|^\./||' | TZ=UTC zip -q -X -D -@ "$out/$zip_name")
  echo "=== $out/dist and $out/$zip_name:"
  (cd "$out/dist" && find . -type f | sort | sed 's/^\.\//  /')
fi
