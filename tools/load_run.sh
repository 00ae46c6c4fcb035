#!/usr/bin/env bash
# The load run: 64 nodes visiting at once against one host directory, each a
# whole visit with an answer through the stand-in host; then every NOTE file,
# the news and KELPO.DAT are checked and the figures printed. Not a test: it
# prints what it measured and ends with 1 when anything was lost or torn.
#   tools/load_run.sh [NODES] [VISITS_PER_PLAYER]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build"
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kelpo_exe standin_host load_run >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpo-load.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/tools/load_run" "$build/door/KELPO.EXE" "$build/tools/standin_host" "$work" "${1:-64}" "${2:-2}"
