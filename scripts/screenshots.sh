#!/usr/bin/env bash
# Makes the screenshots in docs/screenshots/ from the real programs: a visit
# over telnet in xterm.js (headless Chromium, PC colours, UTF-8) shot at the
# title, the front room, the question and the result (xterm-*.png), and the
# same screens from the door's code page 437 bytes, rendered by ansilove
# (cp437-*.png). The door runs with its clock standing at one second (under
# faketime), so the same shots come out each time. Installs what it needs as
# root on Debian, as scripts/browser.sh does, and ansilove and faketime.
#   scripts/screenshots.sh [BUILD_DIR]    (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${1:-$root/build}")
out="$root/docs/screenshots"

. "$root/scripts/lib/packages.sh"
need_packages ansilove=ansilove faketime=faketime || exit 1
"$root/scripts/browser.sh" --no-visits "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
KELPO_BUILD="$build" node "$root/tests/browser/screenshots.js" "$work"
for ans in "$work"/cp437-*.ans; do
  ansilove -q -o "${ans%.ans}.png" "$ans" >/dev/null
done

status=0
for png in "$work"/*.png; do
  size=$(stat -c %s "$png")
  if [ "$size" -ge 102400 ]; then
    echo "$(basename "$png"): $size bytes, over 100 KB" >&2
    status=1
  fi
done
[ $status = 0 ] || exit 1
mkdir -p "$out"
rm -f "$out"/xterm-*.png "$out"/cp437-*.png
cp "$work"/*.png "$out/"
ls -l "$out"
