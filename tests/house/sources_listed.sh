#!/bin/sh
# Fails when a build file gathers sources by a pattern (file(GLOB ...)) or a
# source file is named in no build file: every .cc of the tree must appear by
# its whole name in the CMakeLists.txt of its own folder, so that a new file,
# a system's twin or a test that no target builds is seen at once rather than
# left out in silence.
#   sources_listed.sh SOURCE_DIR
cd "$1" || exit 2
status=0
globs=$(git ls-files -- 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' | xargs grep -n -i 'file *( *GLOB')
if [ -n "$globs" ]; then
  echo "build files that gather sources by a pattern (list them by name):"
  echo "$globs"
  status=1
fi
unlisted=$(git ls-files --cached --others --exclude-standard -- '*.cc' | while read -r f; do
  [ -f "$f" ] || continue
  dir=$(dirname "$f")
  name=$(basename "$f")
  if [ ! -f "$dir/CMakeLists.txt" ]; then
    echo "$f (no $dir/CMakeLists.txt)"
  elif ! grep -q -E "(^|[^A-Za-z0-9_./])$(echo "$name" | sed 's/\./\\./g')([^A-Za-z0-9_]|$)" \
    "$dir/CMakeLists.txt"; then
    echo "$f"
  fi
done)
if [ -n "$unlisted" ]; then
  echo "sources that no build file names:"
  echo "$unlisted"
  status=1
fi
[ $status = 0 ] && echo "$(git ls-files -- '*.cc' | wc -l) sources, each named in its folder's CMakeLists.txt"
exit $status
