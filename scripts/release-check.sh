#!/usr/bin/env bash
# The release as a sysop gets it: makes it twice (scripts/release.sh into two
# folders, each from its own clean copy) and fails at the first file that
# differs between the two, naming it and the offset; checks SHA256SUMS; then
# unpacks the .deb into a scratch root and, as a BBS user that is not root
# (nobody, when this runs as root), configures and installs the module with
# the installed KELPOCFG.EXE, plays one whole visit of the installed
# KELPO.EXE from the stand-in host's module menu (a test paid, a wrong answer,
# the note applied), and runs the self-check on that node.
#   scripts/release-check.sh LINUX_BUILD_DIR [DIST_DIR]
# LINUX_BUILD_DIR holds tools/standin_host (the test command's build).
# DIST_DIR (default dist/) keeps the first release.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$(cd "$1" && pwd)"
dist="${2:-$root/dist}"
standin_built="$build/tools/standin_host"
[ -x "$standin_built" ] || {
  echo "release-check.sh: no $standin_built (build the tools first)" >&2
  exit 1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpo-release-check.XXXXXX")
chmod 755 "$work"
[ -n "${KELPO_KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}
step() { echo "--- $*"; }

step "release, first run, into $dist"
"$root/scripts/release.sh" --out "$dist"
step "release, second run, into $work/again"
"$root/scripts/release.sh" --out "$work/again" >"$work/again.log" 2>&1 || {
  tail -20 "$work/again.log" >&2
  fail "the second release run"
}
step "the two runs give the same bytes"
for f in "$dist"/* "$work/again"/*; do
  name=$(basename "$f")
  [ -f "$dist/$name" ] || fail "$name is made by the second run only"
  [ -f "$work/again/$name" ] || fail "$name is made by the first run only"
  if ! cmp "$dist/$name" "$work/again/$name" >"$work/cmp.txt" 2>&1; then
    fail "$name differs between two runs of one commit: $(cat "$work/cmp.txt")"
  fi
done
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS"
ls "$dist" | sed 's/^/    same: /'

deb=$(ls "$dist"/kelpo_*_amd64.deb)
step "$(basename "$deb") unpacked into a scratch root"
scratch="$work/root"
dpkg-deb -x "$deb" "$scratch"
door="$scratch/opt/dogworld/kelpo"
host="$scratch/opt/dogworld"
for f in KELPO.EXE KELPOCFG.EXE KELPO.DOC; do
  [ -f "$door/$f" ] || fail "the package has no $f"
done
[ -f "$scratch/usr/share/doc/kelpo/copyright" ] || fail "the package has no copyright file"
# The host game's directory as a sysop has it, given to the BBS user as the
# guide says, with the stand-in host in its own folder.
: >"$host/DOG.EXE"
mkdir -p "$work/tools"
cp "$standin_built" "$work/tools/standin_host"
standin="$work/tools/standin_host"
as_bbs=()
if [ "$(id -u)" = 0 ]; then
  chown -R nobody: "$host"
  as_bbs=(setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env --)
  echo "    the BBS user: nobody"
else
  echo "    the BBS user: $(id -un) (not root)"
fi
bbs() { "${as_bbs[@]}" env HOME="$work" PATH=/usr/bin:/bin "$@"; }

step "the installed KELPOCFG.EXE: configure and install, keys on a pipe"
(cd "$door" && (sleep 1; printf 'yc%s\r\riyyq' "$host/") |
  bbs KELPOCFG_NO_PAUSE=1 ./KELPOCFG.EXE >"$work/kelpocfg.out" 2>&1) || fail "KELPOCFG: exit $?"
[ "$(head -n 1 "$door/KELPO.CFG" | tr -d '\r')" = "$host/" ] || fail "KELPO.CFG: $(cat -A "$door/KELPO.CFG")"
grep -qF "$door/KELPO.EXE /N:*" "$host/3RDPARTY.MNU" || fail "no menu entry in 3RDPARTY.MNU"
echo "    3RDPARTY.MNU: $(head -n 1 "$host/3RDPARTY.MNU" | tr -d '\r')"

step "a whole visit of the installed KELPO.EXE on node 2: the fee paid, a wrong answer"
bbs "$standin" add --host "$host/" --user "Mara Quill" --dog Biscuit --notes 1 --level 3 \
  --bones 5000 --bank 1000 --fleas 6
# play_wrong_answer OUT COMMAND...: runs COMMAND on a caller's line that is a
# pipe each way, its screens into OUT, and types one visit into it, each key
# once the screen that takes it is there: the title, the test, the fee, a
# wrong answer, the result. Gives COMMAND's exit status.
play_wrong_answer() {
  out=$1
  shift
  rm -f "$work/keys"
  mkfifo "$work/keys"
  ("$@" <"$work/keys" 2>&1 | cat >"$out") &
  visit=$!
  exec 3>"$work/keys"
  send_when "PAW A KEY" " "
  send_when "ake the TEST" "T"
  send_when "ay the fee" "P"
  send_when "Answer:" $'wrong\r'
  send_when "gained" " "
  local status=0
  wait "$visit" || status=$?
  exec 3>&-
  return $status
}
send_when() {  # send_when TEXT KEYS
  local i
  for i in $(seq 300); do
    grep -aqF "$1" "$out" 2>/dev/null && break
    kill -0 "$visit" 2>/dev/null || break
    sleep 0.1
  done
  grep -aqF "$1" "$out" || fail "the visit never showed \"$1\""
  printf '%s' "$2" >&3
}
status=0
play_wrong_answer "$work/visit.out" bbs "$standin" visit --host "$host/" --user "Mara Quill" --node 2 \
  --module 1 --plain || status=$?
[ $status = 0 ] || fail "the visit: exit $status: $(tail -5 "$out")"
grep -aq "The module ended with errorlevel 0" "$out" || fail "the door's errorlevel"
grep -aq "Notes applied: 1" "$out" || fail "no note applied: $(tail -5 "$out")"
grep -aq "bones: 5000 -> 3500" "$out" || fail "the fee was not taken"
grep -aq "fleas: 6 -> " "$out" || fail "no fleas for a wrong answer"
grep -a "bones: \|fleas: " "$out" | sed 's/^ */    /'

step "the self-check of node 2, as the BBS user"
(cd "$host" && bbs "$door/KELPO.EXE" /CHECK /N:2 >"$work/check.out" 2>&1) || {
  cat "$work/check.out" >&2
  fail "KELPO.EXE /CHECK /N:2 found a problem"
}
tail -n 1 "$work/check.out" | sed 's/^/    /'

# The guide's example of a node's files written by hand (KELPO.DOC, "TRYING
# A NODE BY HAND"), run as written but for the folder (the scratch root's)
# and the BBS user (this one's): its self-check must pass, and its visit
# must play on this script's keys.
step "the guide's node written by hand: node 1, its self-check and a visit"
awk '/^12\. TRYING A NODE BY HAND/ { on = 1 } on && /^  cd \/opt\/dogworld$/ { take = 1 }
  take { print } take && /KELPO\.EXE \/N:1$/ { exit }' "$door/KELPO.DOC" >"$work/by-hand.txt"
grep -q 'KELPO.EXE /CHECK /N:1' "$work/by-hand.txt" || fail "KELPO.DOC has no node written by hand"
bbs_name=$(if [ "$(id -u)" = 0 ]; then echo nobody; else id -un; fi)
sed -e "s|/opt/dogworld|$host|g" -e '$d' "$work/by-hand.txt" |
  if [ "$(id -u)" = 0 ]; then
    sed -e "s|chown -R bbs:|chown -R $bbs_name:|" -e "s|runuser -u bbs --|setpriv --reuid=nobody --regid=nogroup --clear-groups --|"
  else
    sed -e '/^ *chown /d' -e 's|runuser -u bbs -- ||'
  fi >"$work/by-hand.sh"
sed 's/^/    $ /' "$work/by-hand.sh"
(cd "$work" && bash -e "$work/by-hand.sh" >"$work/by-hand.out" 2>&1) || {
  cat "$work/by-hand.out" >&2
  fail "the guide's node by hand: its commands or its self-check"
}
grep -a "INFO.1\|DOOR.SYS" "$work/by-hand.out" | sed 's/^/    /'
status=0
(cd "$host" && play_wrong_answer "$work/by-hand-visit.out" bbs "$door/KELPO.EXE" /N:1) || status=$?
out="$work/by-hand-visit.out"
[ $status = 0 ] || fail "the visit on node 1 by hand: exit $status: $(tail -c 300 "$out")"
[ "$(stat -c %s "$host/NOTE.1")" = 715 ] || fail "no note in NOTE.1 after the visit by hand"
echo "    visit on node 1: errorlevel 0, NOTE.1 holds one note"
echo "release check passed"
