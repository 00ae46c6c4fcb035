#!/usr/bin/env bash
# Builds the door and plays one local visit (node 0) on a ready-made demo host
# directory under build/demo/, so a newcomer can see the door at once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target kelpo_exe >/dev/null

demo="$root/build/demo"
mkdir -p "$demo/door" "$demo/host"
ln -sf "$root/build/door/KELPO.EXE" "$demo/door/KELPO.EXE"
printf '%s\r\n%s\r\n%s\r\n' "$demo/host/" 4 1 > "$demo/door/KELPO.CFG"
# The host game's facts about the demo player: notes number, level, a flag,
# the dog's name, the user name, graphics, bones, bank ... fleas on line 22.
{
  printf '1\r\n2\r\n0\r\n`9Sparky\r\nDemo Player\r\n0\r\n5000\r\n1200\r\n'
  for _ in $(seq 9 21); do printf '0\r\n'; done
  printf '12\r\n'
} > "$demo/host/INFO.0"
rm -f "$demo/door/KELPO.DAT"
cd "$demo/host"
"$demo/door/KELPO.EXE" /N:0 || true
echo
echo "Demo host directory: $demo/host"
