#!/bin/sh
# Fails when the rooms of the programs' layers include each other in a
# circle. A room is the files of one folder that share a whole stem: x.h,
# x.cc, its twins x_posix.cc and x_win32.cc (and x_test.cc, which is left
# out); file_calls and file_failure are two rooms. A room's private parts,
# the files that serve it under a name of their own, are listed below by
# name. Every "room a includes room b" pair goes to tsort, which names any
# loop it meets. Tests, benchmarks and fuzz targets only include; nothing
# includes them, so they are left out.
cd "$1" || exit 2

# The private parts: "FILE ROOM", FILE without its ending. The kit's concerns
# beside its core (session.cc, status_line.cc, terminal_query.cc) share the
# core's private state, kit_state.h, and so are of the core's room.
private_parts='
kit/kit_state kit/kit
kit/session kit/kit
kit/status_line kit/kit
kit/terminal_query kit/kit
kit/dropfile_formats kit/dropfile
kit/dropfile_text kit/dropfile
kit/dropfile_exitinfo kit/dropfile
platform/console_keys platform/console
'

room() {
  stem=$(echo "$1" | sed -e 's/\.\(h\|cc\)$//' -e 's/_\(posix\|win32\|test\)$//')
  owner=$(echo "$private_parts" | awk -v f="$stem" '$1 == f { print $2; exit }')
  echo "${owner:-$stem}"
}

# Every private part listed must still be there, so that a renamed file does
# not quietly become a room of its own.
missing=$(echo "$private_parts" | while read -r part owner; do
  [ -n "$part" ] || continue
  there=""
  for f in "$part".h "$part".cc "$part"_posix.h "$part"_posix.cc "$part"_win32.h "$part"_win32.cc; do
    [ -f "$f" ] && there=yes
  done
  [ -n "$there" ] || echo "$part"
done)
if [ -n "$missing" ]; then
  echo "private parts listed in $0 that are not there:"
  echo "$missing"
  exit 2
fi

edges=$(git ls-files '*.h' '*.cc' | grep -v -e '_test\.cc$' -e '^tests/' -e '^fuzz/' -e '^bench/' | while read -r f; do
  from=$(room "$f")
  sed -n 's/^#include "\([^"]*\.h\)".*/\1/p' "$f" | while read -r inc; do
    to=$(room "$inc")
    [ -f "$inc" ] && [ "$from" != "$to" ] && echo "$from $to"
  done
done | sort -u)
out=$(echo "$edges" | tsort 2>&1 >/dev/null)
if [ -n "$out" ]; then
  echo "include circle between rooms:"
  echo "$out"
  exit 1
fi
echo "$(echo "$edges" | wc -l) includes between $(echo "$edges" | tr ' ' '\n' | sort -u | wc -l) rooms, no circle"
