#!/usr/bin/env bash
# Builds the door, makes a ready host directory under build/demo-host and plays
# one visit in local play through the stand-in host on this terminal; the host
# then applies the note the door left and shows the news.
#   scripts/demo.sh            play a visit (again and again: the players keep their figures)
#   scripts/demo.sh --fresh    start over with a new host directory
#   scripts/demo.sh --telnet [PORT]   the second way: a loopback listener for telnet
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build"
demo="$build/demo-host"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target kelpo_exe standin_host standin_listener >/dev/null

if [ "${1:-}" = "--fresh" ]; then rm -rf "$demo"; shift; fi
"$root/demo/make_host.sh" "$build" "$demo"

host="$demo/dogworld/"
rm -f "$host/kelpo/KELPO.DAT"   # a new day for the demo: the turns start again
if [ "${1:-}" = "--telnet" ]; then
  port="${2:-2323}"
  echo "Now in another terminal:  telnet 127.0.0.1 $port   (Ctrl-C here ends the listener)"
  exec "$build/tools/standin_listener" --host "$host" --user "Mara Quill" --port "$port" \
    --nodes 2-9 --max-connections 20 --seconds 3600
fi
status=0
"$build/tools/standin_host" visit --host "$host" --user "Mara Quill" --node 0 || status=$?
echo
echo "Host directory: $host  (the players are in PLAYERS.TXT)"
echo "Again: scripts/demo.sh   Over telnet: scripts/demo.sh --telnet 2323"
exit $status
