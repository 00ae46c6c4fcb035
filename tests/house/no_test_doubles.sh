#!/bin/sh
# Fails when a program holds anything of the test support: a symbol that one
# of the test-support libraries defines (every function and object of theirs
# that is not inline, so a new double is covered by itself), or a program
# source that includes a header from tests/support/ (the header-only doubles
# and fixtures). The configure already stops a program that links the test
# support; this looks at what was built.
#   no_test_doubles.sh SOURCE_DIR PROGRAM... -- SUPPORT_LIBRARY...
source_dir=$1
shift
programs=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  programs="$programs $1"
  shift
done
[ "${1:-}" = "--" ] && shift
[ -n "$programs" ] && [ $# -gt 0 ] || {
  echo "usage: no_test_doubles.sh SOURCE_DIR PROGRAM... -- SUPPORT_LIBRARY..." >&2
  exit 2
}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpo-doubles.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT

# The strong definitions of the support libraries (text, data, read-only,
# uninitialised), by their mangled names.
for library in "$@"; do
  nm --defined-only -g --format=posix "$library" 2>/dev/null | awk '$2 ~ /^[TDBR]$/ { print $1 }'
done | sort -u >"$work/support"
[ -s "$work/support" ] || {
  echo "no symbol found in the test-support libraries: $*" >&2
  exit 2
}

status=0
for program in $programs; do
  nm --defined-only --format=posix "$program" | awk '{ print $1 }' | sort -u >"$work/program"
  found=$(comm -12 "$work/support" "$work/program")
  if [ -n "$found" ]; then
    echo "$program holds test doubles:"
    echo "$found" | c++filt | head -20
    status=1
  fi
done

# The programs' own sources: the layers they are built from, their tests
# left out.
cd "$source_dir" || exit 2
included=$(git ls-files -- 'common/*' 'platform/*' 'kit/*' 'door/*' 'setup/*' | grep -E '\.(h|cc)$' |
  grep -v '_test\.cc$' | xargs grep -n '^#include "tests/')
if [ -n "$included" ]; then
  echo "program sources that include the test support:"
  echo "$included"
  status=1
fi
[ $status = 0 ] && echo "$(wc -l <"$work/support") test-support symbols, none in$programs"
exit $status
