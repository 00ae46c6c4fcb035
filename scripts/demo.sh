#!/usr/bin/env bash
# Builds the two programs and the stand-in host, makes a ready host directory
# under build/demo-host and plays one visit in local play through the stand-in
# host on this terminal; the host then applies the note the door left and
# shows the news. On a bare Debian machine, run as root, it installs the
# compiler, CMake and Ninja first (not GoogleTest: the demo builds no tests).
#   scripts/demo.sh            play a visit (again and again: the players keep their figures)
#   scripts/demo.sh --fresh    start over with a new host directory
#   scripts/demo.sh --telnet [PORT]   the second way: a loopback listener for telnet
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build"
demo="$build/demo-host"
user="Mara Quill"

. "$root/scripts/lib/packages.sh"
need_packages cmake=cmake ninja=ninja-build g++=g++ || exit 1

if [ ! -f "$build/build.ninja" ]; then
  echo "=== configuring the build in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    >/dev/null
fi
echo "=== building KELPO.EXE, KELPOCFG.EXE and the stand-in host"
cmake --build "$build" --target kelpo_exe kelpocfg standin_host standin_listener

if [ "${1:-}" = "--fresh" ]; then rm -rf "$demo"; shift; fi
"$root/demo/make_host.sh" "$build" "$demo"
host="$demo/dogworld/"

# Every test costs 500 bones times the level; below that the school shows
# only its gate. The demo then starts afresh, unless the sysop says no.
figure() { "$build/tools/standin_host" show --host "$host" --user "$user" | sed -n "s/^$1=//p"; }
bones=$(figure bones)
fee=$((500 * $(figure level)))
if [ "$bones" -lt "$fee" ]; then
  echo "$user has $bones bones, less than the test fee of $fee: the school would only turn her away."
  answer=y
  if [ -t 0 ]; then read -r -p "Start afresh with a new host directory? [Y/n] " answer || answer=y; fi
  if [ "${answer:-y}" != n ] && [ "${answer:-y}" != N ]; then
    rm -rf "$demo"
    "$root/demo/make_host.sh" "$build" "$demo"
    echo "A fresh start: $user has $(figure bones) bones again."
  fi
fi

rm -f "$host/kelpo/KELPO.DAT"   # a new day for the demo: the turns start again
if [ "${1:-}" = "--telnet" ]; then
  port="${2:-2323}"
  echo "Now in another terminal:  telnet 127.0.0.1 $port   (Ctrl-C here ends the listener)"
  exec "$build/tools/standin_listener" --host "$host" --user "$user" --port "$port" \
    --nodes 2-9 --max-connections 20 --seconds 3600
fi
status=0
"$build/tools/standin_host" visit --host "$host" --user "$user" --node 0 || status=$?
echo
echo "Host directory: $host"
echo "  (the players are in PLAYERS.TXT; KELPO.EXE and KELPOCFG.EXE are in kelpo/)"
echo "Again: scripts/demo.sh   Anew: scripts/demo.sh --fresh   Over telnet: scripts/demo.sh --telnet 2323"
exit $status
