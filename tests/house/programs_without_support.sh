#!/bin/sh
# Builds both programs from a copy of the tree without tests/support/, with
# BUILD_TESTING=OFF, as a sysop's or packager's build may: proof that neither
# program needs anything of the test support, whatever the link lines say.
# The copy holds the files git knows of (committed or not, deleted ones left
# out), so that it sees the tree as it is now.
#   programs_without_support.sh SOURCE_DIR [JOBS]
set -eu
source_dir=$(cd "$1" && pwd)
jobs=${2:-4}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpo-without-support.XXXXXX")
trap 'rm -rf "$work"' EXIT

cd "$source_dir"
git ls-files --cached --others --exclude-standard | grep -v '^tests/support/' | while read -r f; do
  [ -f "$f" ] && echo "$f"
done >"$work/files"
mkdir "$work/tree"
tar -cf - -T "$work/files" | tar -xf - -C "$work/tree"
[ ! -e "$work/tree/tests/support" ] || {
  echo "the copy still has tests/support/" >&2
  exit 1
}

cmake -S "$work/tree" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=OFF -DKELPO_WERROR=ON >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log"
  echo "the configure without tests/support/ failed" >&2
  exit 1
}
cmake --build "$work/build" -j "$jobs" --target kelpo_exe kelpocfg >"$work/build.log" 2>&1 || {
  tail -n 40 "$work/build.log"
  echo "the programs do not build without tests/support/" >&2
  exit 1
}
for program in door/KELPO.EXE setup/KELPOCFG.EXE; do
  [ -x "$work/build/$program" ] || {
    echo "no $program was built" >&2
    exit 1
  }
done
echo "KELPO.EXE and KELPOCFG.EXE built without tests/support/"
