#!/usr/bin/env bash
# Makes a release from the commit checked out (HEAD), as a sysop downloads it,
# into dist/:
#
#   kelpo_<version>_amd64.deb      the Debian package (/opt/dogworld/kelpo)
#   kelpo_<version>_arm64.deb      the same for 64-bit ARM (Raspberry Pi 3, 4 and
#                                  5 with a 64-bit OS)
#   kelpo_<version>_armhf.deb      the same for 32-bit ARM (Raspberry Pi 2, 3 and
#                                  later with a 32-bit OS)
#   kelpo-<version>-windows.zip    KELPO.EXE, KELPOCFG.EXE and the stand-in BBS
#                                  node, 32-bit at the top, 64-bit in WIN64/
#   kelpo-<version>.tar.gz         the source
#   SHA256SUMS                     the files' checksums (sha256sum -c SHA256SUMS)
#
# The version is the project's, from the top CMakeLists.txt. Everything is
# built from a clean copy of the commit (what is not committed is not in a
# release), with SOURCE_DATE_EPOCH the commit's time: two runs of one commit
# give the same bytes, wherever they run. The .deb must pass lintian with no
# error or warning (the overrides in packaging/deb/ say why each is kept).
# The ARM packages are cross-built by scripts/build-cross.sh, whose door, run
# under qemu from the unpacked package, must play a whole visit.
# Run as root on Debian, it installs what it needs first.
#   scripts/release.sh [--out DIR] [--keep-work]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out="$root/dist"
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --out)
      out=$2
      shift 2
      ;;
    --keep-work)
      keep=1
      shift
      ;;
    *)
      echo "usage: $0 [--out DIR] [--keep-work]" >&2
      exit 2
      ;;
  esac
done

. "$root/scripts/lib/packages.sh"
need_packages git=git cmake=cmake ninja=ninja-build g++=g++ dpkg-shlibdeps=dpkg-dev file=file \
  lintian=lintian zip=zip gzip=gzip sha256sum=coreutils || exit 1

version=$(sed -n 's/^project(kelpo VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || {
  echo "release.sh: no project version in CMakeLists.txt" >&2
  exit 1
}
commit=$(git -C "$root" rev-parse HEAD)
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct HEAD)
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "release.sh: note: uncommitted changes are not part of the release (it is made from $commit)" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelpo-release.XXXXXX")
[ $keep = 1 ] || trap 'rm -rf "$work"' EXIT
src="$work/kelpo-$version"
mkdir -p "$src" "$out"
git -C "$root" -c tar.umask=022 archive --format=tar HEAD | tar -x -C "$src"
# The build folder's name stays out of the programs.
export CXXFLAGS="-ffile-prefix-map=$src=kelpo-$version -ffile-prefix-map=$work=."
export LC_ALL=C TZ=UTC
jobs=$(nproc)

echo "=== kelpo $version from $commit (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH) in $work"
rm -f "$out"/kelpo_"$version"_*.deb "$out/kelpo-$version-windows.zip" "$out/kelpo-$version.tar.gz" \
  "$out/SHA256SUMS"

echo "=== the Debian package"
cmake -S "$src" -B "$work/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/linux" -j "$jobs" --target kelpo_exe kelpocfg >/dev/null
(cd "$work/linux" && cpack -G DEB >/dev/null)
deb="kelpo_${version}_amd64.deb"
cp "$work/linux/$deb" "$out/$deb"
dpkg-deb -I "$out/$deb" | sed -n 's/^ \(Package\|Version\|Architecture\|Depends\):/   \1:/p'
# lintian_check DEB: no error and no warning, or the release stops.
lintian_check() {
  echo "=== lintian $1"
  # As root lintian says it would rather not run so; the package is only read.
  if ! lintian --fail-on error,warning "$out/$1" >"$work/lintian.txt" 2>&1; then
    grep -v 'running with root privileges' "$work/lintian.txt" >&2 || true
    echo "release.sh: lintian finds errors or warnings in $1" >&2
    exit 1
  fi
  grep -v 'running with root privileges' "$work/lintian.txt" || echo "   no error, no warning"
}
lintian_check "$deb"

echo "=== the ARM packages (arm64, armhf)"
(cd "$src" && ./scripts/build-cross.sh arm64 armhf --tests none --deb "$work/arm" >"$work/arm.log" 2>&1) || {
  tail -30 "$work/arm.log" >&2
  exit 1
}
grep -E '^(===|   )' "$work/arm.log" | grep -v '^=== the Debian package for'
for arch in arm64 armhf; do
  cp "$work/arm/kelpo_${version}_$arch.deb" "$out/"
  lintian_check "kelpo_${version}_$arch.deb"
done

echo "=== the Windows zip"
(cd "$src" && ./scripts/build-windows.sh --no-tests --zip "kelpo-$version-windows.zip" >"$work/windows.log" 2>&1) || {
  tail -20 "$work/windows.log" >&2
  exit 1
}
cp "$src/build-windows/kelpo-$version-windows.zip" "$out/"

echo "=== the source"
git -C "$root" -c tar.umask=022 archive --format=tar --prefix="kelpo-$version/" HEAD | gzip -9n >"$out/kelpo-$version.tar.gz"

files=()
for f in "$out"/kelpo_"$version"_*.deb "$out/kelpo-$version-windows.zip" "$out/kelpo-$version.tar.gz"; do
  files+=("$(basename "$f")")
done
(cd "$out" && sha256sum "${files[@]}" >SHA256SUMS)
echo "=== $out:"
(cd "$out" && ls -l "${files[@]}" SHA256SUMS | awk '{ printf "  %10s  %s\n", $5, $9 }')
