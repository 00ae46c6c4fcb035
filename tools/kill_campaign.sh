#!/usr/bin/env bash
# The kill -9 campaign: rounds of door visits on several nodes at once against
# one host directory, and of the setup utility saving its settings and
# installing and removing its menu entry, each process killed outright at a
# random moment. After every round each file is checked whole: NOTE files hold
# whole 715-byte records, KELPO.DAT whole 41-byte records, DOG.NWS whole
# two-line items, KELPO.CFG its three lines and 3RDPARTY.MNU its entries.
# Not a test: it prints its figures and ends with 1 when anything was torn.
#   tools/kill_campaign.sh [ROUNDS] [NODES]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-50}
nodes=${2:-6}
build="$root/build"
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target kelpo_exe kelpocfg >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpo-kill.XXXXXX")
trap 'rm -rf "$work"' EXIT
host="$work/host/"
door="$work/door/"
mkdir -p "$host" "$door"
cp "$build/door/KELPO.EXE" "$door/KELPO.EXE"
cp "$build/setup/KELPOCFG.EXE" "$door/KELPOCFG.EXE"
printf '%s\r\n1\r\n1\r\n' "$host" >"$door/KELPO.CFG"
printf 'MZ' >"$host/DOG.EXE"
: >"$host/DOG.NWS"
printf 'C:\\A\\A.EXE /N:*\r\n`2Alpha\r\n' >"$host/3RDPARTY.MNU"
sep='                            `@---`$:`@---`$:`@---`$'
for n in $(seq 2 $((nodes + 1))); do
  mkdir -p "$host/bbs$n"
  printf 'Node %s\r\nBBSDir %sbbs%s/\r\nLogFileName %sKELPO%s.LOG\r\n' "$n" "$host" "$n" "$host" "$n" \
    >"$host/DOG$n.CFG"
  {
    printf 'COM1:\r\n38400\r\n8\r\n%s\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nCaller %s\r\n' "$n" "$n"
    printf 'Port Alder, OR\r\n555\r\n555\r\nX\r\n50\r\n3\r\n01/01/26\r\n2700\r\n45\r\nGR\r\n24\r\nN\r\n\r\n'
    printf '1\r\n12/31/99\r\n1\r\nZ\r\n0\r\n0\r\n0\r\n2048\r\n'
  } >"$host/bbs$n/DOOR.SYS"
  {
    printf '%s\r\n1\r\n0\r\n`#Pup%s\r\nCaller %s\r\n0\r\n100000\r\n0\r\n' "$((n % 3))" "$n" "$n"
    for _ in $(seq 9 22); do printf '10\r\n'; done
  } >"$host/INFO.$n"
done
# Turns enough for every round.
printf '%s\r\n4\r\n1\r\n' "$host" >"$door/KELPO.CFG"

keys() {  # a visit's keys, slowly: title, Take the test, Pay, a wrong answer, the key prompts
  for k in ' ' ' ' ' ' 't' 'p' 'nope' $'\r' ' ' ' ' ' '; do
    sleep 0.3
    printf '%s' "$k"
  done
}
setup_keys() {
  printf 'yc%s\r\r' "$host"
  printf 'iy'
  printf 'uy'
  printf 'q'
}

torn=0
killed=0
ended=0
checks() {
  local f size
  for f in "$host"/NOTE.*; do
    [ -e "$f" ] || continue
    size=$(stat -c %s "$f")
    records=$((records + size / 715))
    if [ $((size % 715)) -ne 0 ]; then
      echo "torn note file: $f ($size bytes)"
      torn=$((torn + 1))
    fi
  done
  if [ -e "$door/KELPO.DAT" ]; then
    size=$(stat -c %s "$door/KELPO.DAT")
    records=$((records + size / 41))
    if [ $((size % 41)) -ne 0 ]; then
      echo "torn KELPO.DAT ($size bytes)"
      torn=$((torn + 1))
    fi
  fi
  # Each news item: a message line, then the separator; both end in CR LF.
  if ! awk -v sep="$sep" '{ sub(/\r$/, "") } NR % 2 == 0 && $0 != sep { bad = 1 }
        END { if (NR % 2 != 0 || bad) exit 1 }' "$host/DOG.NWS"; then
    echo "torn news file"
    torn=$((torn + 1))
  fi
  news=$(($(wc -l <"$host/DOG.NWS") / 2))
  if [ -e "$door/KELPO.CFG" ] && ! [ "$(cat "$door/KELPO.CFG")" = "$(printf '%s\r\n4\r\n1\r\n' "$host")" ] &&
    ! [ "$(cat "$door/KELPO.CFG")" = "$(printf '%s\r\n1\r\n1\r\n' "$host")" ]; then
    echo "KELPO.CFG is not whole"
    torn=$((torn + 1))
  fi
  if [ ! -e "$host/3RDPARTY.MNU" ] || ! grep -q 'Alpha' "$host/3RDPARTY.MNU" ||
    { grep -q KELPO.EXE "$host/3RDPARTY.MNU" && ! grep -q "Rustwag's Barkademy" "$host/3RDPARTY.MNU"; }; then
    echo "3RDPARTY.MNU is not whole"
    torn=$((torn + 1))
  fi
}

start=$(date +%s)
for round in $(seq 1 "$rounds"); do
  pids=()
  for n in $(seq 2 $((nodes + 1))); do
    # The screens go into a pipe: a remote caller's output must be a line.
    (cd "$host" && keys | exec "$door/KELPO.EXE" "/N:$n" > >(cat >/dev/null) 2>&1) &
    pids+=($!)
  done
  (cd "$work" && setup_keys | KELPOCFG_NO_PAUSE=1 exec "$door/KELPOCFG.EXE" >/dev/null 2>&1) &
  pids+=($!)
  for pid in "${pids[@]}"; do
    (
      sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
      sleep $((RANDOM % 4))
      kill -9 "$pid" 2>/dev/null && echo k
    ) >>"$work/kills" &
  done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  wait
  records=0
  checks
  printf 'round %3d: %5d records, %4d news items, %d torn so far\r' "$round" "$records" "$news" "$torn"
done
echo
killed=$(grep -c k "$work/kills" 2>/dev/null || echo 0)
total=$((rounds * (nodes + 1)))
echo "kill -9 campaign: $rounds rounds, $total processes ($nodes door nodes and KELPOCFG a round)," \
  "$killed killed at a random moment, $((total - killed)) ended first;" \
  "$records records and $news news items at the end; $torn torn; $(($(date +%s) - start)) s"
[ "$torn" -eq 0 ]
