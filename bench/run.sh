#!/usr/bin/env bash
# The project's figures in one run, each beside its anchor: bytes on the line
# for a whole visit (plain beside ANSI), the door's start-up time and a
# visit's processor time beside a trivial program, a news item added to a
# 30 MiB DOG.NWS beside a 1 KiB one, the daily check on 1,000,000 records
# beside 10, the idle door's wake-ups a second at a prompt and in a held-file
# wait beside a bare blocking read, the hand-off of a held shared file beside
# a bare lock request, with the line-watched median's ratio to it (here and,
# as root with GlusterFS, across two clients of
# one volume, with the waiters' cost to the GlusterFS daemons beside bare
# blocking requests, doors leaving such a wait, and a held-file wait's
# wake-ups and hang-up there), peak memory, and the load run.
#   bench/run.sh            everything (about three minutes; the wake-ups
#                           count over 60 s at the prompt)
#   bench/run.sh --no-load  without the 64-node load run
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build"
# The load run and two benchmarks need the test harness: the tests stay on in
# this build.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build "$build" >/dev/null
echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) processors, $(uname -sr), $(git -C "$root" rev-parse --short HEAD)"

# The wake-ups count in the background over its minute, on an otherwise quiet
# door; its figures are printed in their place below.
wakeups=$(mktemp)
trap 'rm -f "$wakeups"' EXIT
"$build/bench/bench_wakeups" 60 15 >"$wakeups" 2>&1 &
wakeups_pid=$!

echo "== bytes on the line for a whole visit"
"$build/bench/bench_line_bytes"
echo "== start-up, processor time and memory"
"$build/bench/bench_startup" "$build/door/KELPO.EXE" 20
echo "== news item added, beside a short news file"
"$build/bench/bench_news" 50
echo "== daily check, beside a short KELPO.DAT"
"$build/bench/bench_daily" 20
echo "== hand-off of a held shared file"
"$build/bench/bench_handoff" 30
echo "== an idle door's wake-ups, and the hang-up in a held-file wait"
wait "$wakeups_pid" || true
cat "$wakeups"
echo "== across two clients of a GlusterFS volume: the hand-off, 32 waiters' cost to the daemons, and a held-file wait's wake-ups and hang-up there"
KELPO_BUILD="$build" "$root/tools/gluster_run.sh" -- bash -c \
  '"$0" 30 "$KELPO_GL_MNT" $KELPO_GL_SECOND && "$1" 32 5 "$KELPO_GL_MNT" &&
   "$2" 1 10 "$KELPO_GL_MNT" | grep -E "^wake-ups|held|hang-up"' \
  "$build/bench/bench_handoff" "$build/bench/bench_waiters" "$build/bench/bench_wakeups"
if [ "${1:-}" != "--no-load" ]; then
  echo "== load run"
  "$root/tools/load_run.sh" 64 2
fi
