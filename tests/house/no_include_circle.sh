#!/bin/sh
# Fails when the rooms of the programs' layers include each other in a
# circle. A room is the files of one folder that share a first name: x.h,
# x.cc, its twins x_posix.cc and x_win32.cc, and its private parts such as
# x_state.h or x_text.cc. Every "room a includes room b" pair goes to tsort,
# which names any loop it meets. Tests, benchmarks and fuzz targets only
# include; nothing includes them, so they are left out.
cd "$1" || exit 2
module() { echo "$1" | sed -e 's/\.\(h\|cc\)$//' -e 's|^\(.*/\)\?\([^/_]*\)_[^/]*$|\1\2|'; }
edges=$(git ls-files '*.h' '*.cc' | grep -v -e '_test\.cc$' -e '^tests/' -e '^fuzz/' -e '^bench/' | while read -r f; do
  from=$(module "$f")
  sed -n 's/^#include "\([^"]*\.h\)".*/\1/p' "$f" | while read -r inc; do
    to=$(module "$inc")
    [ -f "$inc" ] && [ "$from" != "$to" ] && echo "$from $to"
  done
done | sort -u)
out=$(echo "$edges" | tsort 2>&1 >/dev/null)
if [ -n "$out" ]; then
  echo "include circle between rooms:"
  echo "$out"
  exit 1
fi
echo "$(echo "$edges" | wc -l) includes between rooms, no circle"
