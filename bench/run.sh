#!/usr/bin/env bash
# The project's figures in one run: bytes on the line for a whole visit, the
# door's start-up time and a visit's processor time beside a trivial program,
# a news item added to a long DOG.NWS beside a short one, the daily check on
# a long KELPO.DAT beside a short one, the hand-off of a held shared file
# (here and, as root with GlusterFS, across two clients of one volume), peak
# memory, and the load run.
#   bench/run.sh            everything (about half a minute)
#   bench/run.sh --no-load  without the 64-node load run
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build"
# The load run needs the test harness: the tests stay on in this build.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" >/dev/null
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, $(uname -sr)"
echo "== bytes on the line for a whole visit"
if [ -x "$build/bench/bench_line_bytes" ]; then
  "$build/bench/bench_line_bytes"
else
  echo "(bench_line_bytes is not built in this tree)"
fi
echo "== start-up, processor time and memory"
"$build/bench/bench_startup" "$build/door/KELPO.EXE" 20
echo "== news item added, beside a short news file"
"$build/bench/bench_news" 50
echo "== daily check, beside a short KELPO.DAT"
"$build/bench/bench_daily" 20
echo "== hand-off of a held shared file"
"$build/bench/bench_handoff" 10
echo "== hand-off across two clients of a GlusterFS volume"
KELPO_BUILD="$build" "$root/tools/gluster_run.sh" -- bash -c \
  '"$0" 10 "$KELPO_GL_MNT" $KELPO_GL_SECOND' "$build/bench/bench_handoff"
if [ "${1:-}" != "--no-load" ]; then
  echo "== load run"
  "$root/tools/load_run.sh" 64 2
fi
