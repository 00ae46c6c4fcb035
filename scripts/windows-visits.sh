#!/usr/bin/env bash
# Visits of the Windows programs under wine, from the Linux stand-in host: the
# usage text (on pipes, in a console of the door's own, where it waits for a
# key, and from a command prompt, where it does not), KELPOCFG configuring and
# installing from a scripted console, a remote visit on standard input and
# output with DOOR.SYS, two processes racing for KELPO.DAT, a visit over a
# socket that a stand-in Windows BBS node hands to the door through
# DOOR32.SYS, a caller there who stops reading and one who reads slowly past
# the time limit, Ctrl-C in the console of a door on a socket, local play with
# LANG=C.UTF-8, a directory in place of each shared file, and whole visits
# with the door's folder, BBSDir and DoorDir under names with "ö" and in
# Cyrillic (the latter with wine's Cyrillic code page, from the ru_RU.UTF-8
# locale, and once with the door's folder outside the western one), and twice
# with DOG2.CFG and KELPO.CFG saved in UTF-8 as Notepad saves them. Each step
# says what it checked; the script ends with 1 at the first step that does not
# hold.
#   scripts/windows-visits.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR [WORK_DIR]
# WINDOWS_BUILD_DIR is one kind's build (build-windows/x86_64 or i686);
# LINUX_BUILD_DIR holds tools/standin_host. wine must be set up (WINEPREFIX,
# a warm wineserver), as scripts/build-windows.sh does before it runs this.
set -euo pipefail
win="$(cd "$1" && pwd)"
linux="$(cd "$2" && pwd)"
work="${3:-$(mktemp -d /tmp/kelpo-wine.XXXXXX)}"
host="$work/dogworld"
door="$host/kelpo"
standin="$linux/tools/standin_host"
wine_bin="$(command -v wine)"
port=$((20000 + RANDOM % 20000))

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
step() { echo "--- $*"; }

rm -rf "$host"
mkdir -p "$door"
cp "$win/door/KELPO.EXE" "$win/setup/KELPOCFG.EXE" "$win/tools/door32_bbs.exe" "$door/"
: >"$host/DOG.EXE"
host_w="$(winepath -w "$host/")"
door_w="$(winepath -w "$door/")"

step "usage text: wine KELPO.EXE"
(cd "$door" && wine KELPO.EXE </dev/null >"$work/usage.out" 2>&1) || fail "usage: errorlevel $?"
grep -q "KELPO.EXE /N:n" "$work/usage.out" || fail "usage text"
tr -d '\r' <"$work/usage.out" | sed '/^$/d;s/^/    /'

# The same with no arguments in a console: wine makes one of the terminal
# that script(1) gives, with the door alone on it as from Explorer, or with
# the command prompt that started it. A key comes 5 s after the start.
#   usage_in_console COMMAND NAME: the seconds from the start to the end
usage_in_console() {
  local t0
  t0=$(date +%s.%N)
  rm -f "$work/usage-$2.end"
  # (the key's writer meets a closed pipe when the door did not wait)
  (cd "$door" && (sleep 5; printf 'x'; sleep 1) | timeout 30 script -qfec \
    "$1; date +%s.%N >$(printf '%q' "$work/usage-$2.end")" /dev/null >"$work/usage-$2.out" 2>&1) ||
    true
  [ -s "$work/usage-$2.end" ] || fail "usage in a console ($2): the door did not end"
  echo "$(cat "$work/usage-$2.end") - $t0" | bc
  # (wine's console on a terminal moves the cursor over blanks: the text
  # without its codes, blanks and line ends)
  sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/usage-$2.out" | tr -d '\r\n ' >"$work/usage-$2.txt"
}
step "usage text in a console of its own (as from Explorer): it waits for a key"
took=$(usage_in_console "wine KELPO.EXE" own)
grep -q "KELPO.EXE/N:n" "$work/usage-own.txt" || fail "own console: no usage text"
grep -q "Pressakeytoclosethiswindow." "$work/usage-own.txt" || fail "own console: no prompt"
[ "$(echo "$took >= 4.5" | bc)" = 1 ] || fail "own console: closed after $took s, before the key"
printf '    the window stayed until the key: %.1f s\n' "$took"
step "usage text from a command prompt: no wait"
took=$(usage_in_console "wine cmd /c KELPO.EXE" prompt)
grep -q "KELPO.EXE/N:n" "$work/usage-prompt.txt" || fail "command prompt: no usage text"
grep -q "Pressakey" "$work/usage-prompt.txt" && fail "command prompt: the door asked for a key"
[ "$(echo "$took < 4.5" | bc)" = 1 ] || fail "command prompt: the door waited $took s"
printf '    back at the prompt after %.1f s\n' "$took"

step "KELPOCFG: configure $host_w and install, keys on a pipe"
(cd "$door" && (sleep 1; printf 'yc%s\r\riyyq' "$host_w") |
  KELPOCFG_NO_PAUSE=1 wine KELPOCFG.EXE >"$work/kelpocfg.out" 2>&1) || fail "KELPOCFG: errorlevel $?"
[ "$(cat "$door/KELPO.CFG")" = "$(printf '%s\r\n1\r\n1\r' "$host_w")" ] || fail "KELPO.CFG"
grep -qF "${door_w}KELPO.EXE /N:*" "$host/3RDPARTY.MNU" || fail "menu entry"
grep -q "is now ONLINE" "$host/DOG.NWS" || fail "news announcement"
echo "    KELPO.CFG:    $(tr -d '\r' <"$door/KELPO.CFG" | paste -sd' ')"
echo "    3RDPARTY.MNU: $(head -1 "$host/3RDPARTY.MNU" | tr -d '\r')"

# The stand-in host is a Linux program: its menu gets the same door started
# through wine, and the door through the stand-in BBS node.
printf '%s %sKELPO.EXE /N:*\r\n`9Barkademy under wine\r\n' "$wine_bin" "$door_w" >>"$host/3RDPARTY.MNU"
printf '%s %sdoor32_bbs.exe %s %sNODE3\\ %sKELPO.EXE /N:*\r\n`9Barkademy by socket\r\n' \
  "$wine_bin" "$door_w" "$port" "$host_w" "$door_w" >>"$host/3RDPARTY.MNU"
"$standin" add --host "$host" --user "Mara Quill" --dog Biscuit --notes 1 --level 3 \
  --bones 5000 --bank 1000 --fleas 6
"$standin" add --host "$host" --user "Ivo Brandt" --dog Rusty --notes 2 --level 1 \
  --bones 5000 --bank 0 --fleas 2

step "remote visit on node 2: DOOR.SYS, the caller on standard input and output"
(sleep 4; printf ' '; sleep 2; printf 'R'; sleep 4) | "$standin" visit --host "$host" --user "Mara Quill" --node 2 \
  --module 2 --plain >"$work/visit2.out" 2>&1 || fail "node 2 visit: errorlevel $?"
grep -q "The module ended with errorlevel 0" "$work/visit2.out" || fail "node 2 errorlevel"
grep -q "Caller's line: standard input and output" "$door/KELPO.LOG" || fail "node 2 line"
[ "$(head -c 10 "$door/KELPO.DAT")" = "Mara Quill" ] || fail "KELPO.DAT"
echo "    KELPO.DAT: $(stat -c %s "$door/KELPO.DAT") bytes, first record $(head -c 10 "$door/KELPO.DAT")"
grep "Drop file\|Caller's line\|Errorlevel" "$door/KELPO.LOG" | sed 's/^/    log: /'

holder="$win/platform/platform_test.exe"
if [ -f "$holder" ]; then
  step "two processes race for KELPO.DAT: a holder keeps it 8 s, the node 4 door waits, then has it"
  (cd "$work" && KELPO_HOLD="$(winepath -w "$door/KELPO.DAT")" KELPO_HOLD_MS=8000 \
    wine "$holder" --gtest_filter=SharedOpenProcess.HolderForTheRace >"$work/holder.out" 2>&1 &&
    date +%s.%N >"$work/holder.end") &
  held=$!
  for _ in $(seq 200); do
    [ -f "$door/KELPO.DAT.held" ] && break
    sleep 0.05
  done
  [ -f "$door/KELPO.DAT.held" ] || fail "the holder did not take KELPO.DAT"
  t0=$(date +%s.%N)
  echo "$t0" >"$work/door.start"
  (sleep 3; printf ' '; sleep 2; printf 'R'; sleep 8) | "$standin" visit --host "$host" \
    --user "Ivo Brandt" --node 4 --module 2 --plain >"$work/visit4.out" 2>&1 ||
    fail "node 4 visit: errorlevel $?"
  wait "$held" || fail "the holder: $(tail -3 "$work/holder.out")"
  rm -f "$door/KELPO.DAT.held"
  grep -q "The module ended with errorlevel 0" "$work/visit4.out" || fail "node 4 errorlevel"
  [ "$(stat -c %s "$door/KELPO.DAT")" = 82 ] || fail "node 4 record in KELPO.DAT"
  written=$(stat -c %.3Y "$door/KELPO.DAT")
  released=$(cat "$work/holder.end")
  [ "$(echo "$written >= $released - 0.5" | bc)" = 1 ] || fail "KELPO.DAT written while held"
  printf '    door started %.1f s, holder let go %.1f s, KELPO.DAT written %.1f s (2 records)\n' \
    0 "$(echo "$released - $t0" | bc)" "$(echo "$written - $t0" | bc)"
fi

step "visit on node 3 over an inherited socket: DOOR32.SYS from the stand-in Windows BBS"
mkdir -p "$host/NODE3"
"$standin" visit --host "$host" --user "Ivo Brandt" --node 3 --module 3 --drop DOOR32.SYS \
  --plain </dev/null >"$work/visit3.out" 2>&1 &
visit=$!
for _ in $(seq 100); do
  grep -q "listening" "$work/visit3.out" 2>/dev/null && break
  sleep 0.2
done
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot reach the stand-in BBS"
(sleep 4; printf ' ' >&3; sleep 2; printf 'R' >&3; sleep 4) &
keys=$!
timeout 60 cat <&3 >"$work/socket.out" || true
exec 3<&-
wait "$keys" || true
wait "$visit" || fail "node 3 visit: errorlevel $?"
grep -q "ended with errorlevel 0" "$work/visit3.out" || fail "node 3 errorlevel"
grep -q "telnet socket" "$door/KELPO.LOG" || fail "node 3 line"
grep -q "Back at the stand-in BBS" "$work/socket.out" || fail "the BBS kept the call"
grep -qa "Ivo Brandt" "$door/KELPO.DAT" || fail "node 3 KELPO.DAT"
grep "telnet socket" "$door/KELPO.LOG" | sed 's/^/    log: /'
echo "    the caller saw $(stat -c %s "$work/socket.out") bytes, ending: $(tr -d '\r' <"$work/socket.out" | tail -1)"
# Two callers at once over sockets from stand-in BBS nodes, each on a node of
# its own: one stops reading at the front room and keeps typing (node 5, an
# inactivity time-out of 10 s), one reads slowly for longer than its minute
# (node 6).
printf '%s %sdoor32_bbs.exe %s %sNODE5\\ %sKELPO.EXE /N:*\r\n`9Barkademy, a stalled caller\r\n' \
  "$wine_bin" "$door_w" "$((port + 1))" "$host_w" "$door_w" >>"$host/3RDPARTY.MNU"
printf '%s %sdoor32_bbs.exe %s %sNODE6\\ %sKELPO.EXE /N:*\r\n`9Barkademy, a slow reader\r\n' \
  "$wine_bin" "$door_w" "$((port + 2))" "$host_w" "$door_w" >>"$host/3RDPARTY.MNU"
"$standin" add --host "$host" --user "Stella Still" --dog Patch --bones 5000
"$standin" add --host "$host" --user "Sol Slowly" --dog Moss --bones 5000
mkdir -p "$host/NODE5" "$host/NODE6"
keys_until_end() {  # keys_until_end FD PID: an "x" every 10 ms until PID has ended
  while kill -0 "$2" 2>/dev/null; do
    printf 'x' >&"$1" 2>/dev/null || break
    sleep 0.01
  done
}
listening() {  # listening FILE: waits until the stand-in BBS in FILE listens
  for _ in $(seq 150); do
    # (wine's console on a terminal writes each character between codes)
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$1" 2>/dev/null | grep -q "listening" && return 0
    sleep 0.2
  done
  return 1
}

step "a caller who stops reading (node 5, inactivity 10 s) and one who reads slowly (node 6, 1 minute)"
"$standin" visit --host "$host" --user "Stella Still" --node 5 --module 4 --drop DOOR32.SYS \
  --inactivity 10 --plain </dev/null >"$work/visit5.out" 2>&1 &
visit5=$!
"$standin" visit --host "$host" --user "Sol Slowly" --node 6 --module 5 --drop DOOR32.SYS \
  --minutes 1 --plain </dev/null >"$work/visit6.out" 2>&1 &
visit6=$!
listening "$work/visit5.out" || fail "node 5: the stand-in BBS does not listen"
listening "$work/visit6.out" || fail "node 6: the stand-in BBS does not listen"
exec 6<>"/dev/tcp/127.0.0.1/$((port + 2))" || fail "cannot reach the node 6 BBS"
# Node 6: 100 bytes every 50 ms (about 2000 bytes a second), keys all along.
(while dd bs=100 count=1 <&6 >>"$work/slow.out" 2>/dev/null; do sleep 0.05; done) &
reader6=$!
(sleep 4; printf ' ' >&6; sleep 2; keys_until_end 6 "$visit6") &
keys6=$!
# Node 5: into the front room, then only keys. The caller's receive buffer is
# kept small (the system would let it grow to many megabytes), so that the
# door's queue fills soon; perl (always there on Debian) sets it.
perl -MSocket -e '
  my ($port, $pid, $stamp) = @ARGV;
  $SIG{PIPE} = "IGNORE";
  socket(my $s, PF_INET, SOCK_STREAM, 0) or die "socket: $!";
  setsockopt($s, SOL_SOCKET, SO_RCVBUF, pack("i", 16384));
  connect($s, pack_sockaddr_in($port, inet_aton("127.0.0.1"))) or die "connect: $!";
  my ($seen, $sent_space) = ("", 0);
  my $t0 = time;
  while ($seen !~ /eturn to Streets/) {
    die "no front room" if time - $t0 > 60;
    my $rin = ""; vec($rin, fileno($s), 1) = 1;
    if (select($rin, undef, undef, 0.5)) { sysread($s, my $b, 4096) or die "hung up"; $seen .= $b; }
    if (!$sent_space && $seen =~ /PAW A KEY/) { syswrite($s, " "); $sent_space = 1; }
  }
  open(my $f, ">", $stamp) or die; print $f "stopped\n"; close $f;
  while (kill(0, $pid) && time - $t0 < 300) {
    last unless defined syswrite($s, "x" x 10);
    select(undef, undef, undef, 0.01);
  }' "$((port + 1))" "$visit5" "$work/stopped5" &
caller5=$!
for _ in $(seq 600); do
  [ -f "$work/stopped5" ] && break
  sleep 0.1
done
[ -f "$work/stopped5" ] || fail "node 5: no front room"
t5=$(date +%s.%N)
wait "$visit5" && code5=0 || code5=$?
took5=$(echo "$(date +%s.%N) - $t5" | bc)
wait "$caller5" || true
grep -q "The module ended with errorlevel 3" "$work/visit5.out" ||
  fail "node 5: $(grep -a "errorlevel" "$work/visit5.out" | tail -1) (standin $code5)"
grep -q "Carrier lost (the line took no output for 10 seconds)" "$door/KELPO.LOG" ||
  fail "node 5: no stall line in KELPO.LOG"
[ "$(echo "$took5 < 60" | bc)" = 1 ] || fail "node 5 took $took5 s after the caller stopped reading"
printf '    node 5 ended with errorlevel 3 %.1f s after the caller stopped reading\n' "$took5"
wait "$visit6" && code6=0 || code6=$?
wait "$keys6" || true
kill "$reader6" 2>/dev/null || true
wait "$reader6" 2>/dev/null || true
exec 6<&-
grep -q "The module ended with errorlevel 4" "$work/visit6.out" ||
  fail "node 6: $(grep -a "errorlevel" "$work/visit6.out" | tail -1) (standin $code6)"
grep -q "User's time limit expired" "$door/KELPO.LOG" || fail "node 6: no time limit line in KELPO.LOG"
# (What the system still held for the caller when the BBS closed the call is
# lost with the keys it never read: the end need not reach a slow reader.)
grep -qa "1 minute left!" "$work/slow.out" || fail "node 6: the caller did not see the warnings"
echo "    node 6 ended with errorlevel 4 at its time limit; the caller read $(stat -c %s "$work/slow.out") bytes"
grep "took no output\|time limit" "$door/KELPO.LOG" | sed 's/^/    log: /'

step "Ctrl-C typed in the console of a door on a socket (node 3): errorlevel 7"
# The node and the door on a terminal of their own (script(1)), where wine
# makes a console of it; the caller is on the socket, so the console is not
# in raw mode and Ctrl-C is the console's event, not a key.
"$standin" add --host "$host" --user "Cora Break" --dog Pip --bones 5000
(sleep 12; printf '\003'; sleep 8) | script -qfec "$(printf '%q ' "$standin" visit --host "$host" \
  --user "Cora Break" --node 3 --module 3 --drop DOOR32.SYS --plain)" /dev/null \
  >"$work/visit3c.out" 2>&1 &
visit=$!
listening "$work/visit3c.out" || fail "node 3: the stand-in BBS does not listen"
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot reach the stand-in BBS"
timeout 40 cat <&3 >"$work/socket_c.out" || true
exec 3<&-
wait "$visit" || true
grep -q "The module ended with errorlevel 7" "$work/visit3c.out" ||
  fail "node 3 after Ctrl-C: $(grep -a "errorlevel" "$work/visit3c.out" | tail -1)"
grep -q "Back at the stand-in BBS" "$work/socket_c.out" || fail "the BBS kept the call after Ctrl-C"
echo "    $(grep -a "The module ended" "$work/visit3c.out" | tr -d '\r')"

step "local play on node 0 with LANG=C.UTF-8: the console's code page decides, the title frame is right"
# A terminal of its own (script(1)), of which wine makes the door's console;
# wine shows the console's characters in the terminal's (here UTF-8).
"$standin" add --host "$host" --user "Lena Local" --dog Fido --bones 5000
(sleep 8; printf ' '; sleep 2; printf 'r'; sleep 4) | LANG=C.UTF-8 script -qfec "$(printf '%q ' \
  "$standin" visit --host "$host" --user "Lena Local" --node 0 --module 2 --plain)" /dev/null \
  >"$work/local.out" 2>&1 || true
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/local.out" | tr -d '\r\n' >"$work/local.txt"
grep -q "The module ended with errorlevel 0" "$work/local.txt" ||
  fail "node 0: $(grep -ao "The module ended with errorlevel [0-9]*" "$work/local.txt")"
grep -q "╔════" "$work/local.txt" || fail "node 0: no title frame in UTF-8"
grep -q "Γòö" "$work/local.txt" && fail "node 0: UTF-8 shown as CP437 in the title frame"
echo "    the title frame came as UTF-8 box drawing; errorlevel 0"

step "a directory in place of each shared file: refused at once, no wait for a holder"
# A player of its own for each, who pays, answers and leaves (15 s of keys);
# a wait for a hold (20 s at each open) would show in the visit's time. The
# host writes INFO.<node> itself: for a directory there the door is started
# on its own, with node 2's files of the visit before.
for f in kelpo/KELPO.DAT kelpo/QUESTION.DAT NOTE.7 DOG.NWS INFO.2; do
  user="Dirk $(basename "$f" | tr -d .)"
  "$standin" add --host "$host" --user "$user" --dog Rex --notes 7 --bones 5000
  aside=""
  if [ -e "$host/$f" ]; then
    aside="$host/$f.aside"
    mv "$host/$f" "$aside"
  fi
  mkdir "$host/$f"
  keys() {
    sleep 4; printf ' '; sleep 2; printf 't'; sleep 2; printf 'p'; sleep 2; printf 'x\r'; sleep 2
    printf '\r'; sleep 1; printf 'r'; sleep 1; printf '\r'; sleep 1
  }
  t0=$(date +%s.%N)
  if [ "$f" = INFO.2 ]; then
    set +e  # the door's errorlevel, whether or not it took every key
    keys | (cd "$door" && wine KELPO.EXE /N:2) >"$work/dir.out" 2>&1
    code=${PIPESTATUS[1]}
    set -e
  else
    keys | "$standin" visit --host "$host" --user "$user" --node 2 --module 2 --plain \
      >"$work/dir.out" 2>&1 || true
    code=$(sed -n 's/.*The module ended with errorlevel \([0-9]*\).*/\1/p' "$work/dir.out")
  fi
  took=$(echo "$(date +%s.%N) - $t0" | bc)
  rmdir "$host/$f"
  if [ -n "$aside" ]; then mv "$aside" "$host/$f"; fi
  [ -n "$code" ] || fail "a directory at $f: the door did not run ($(tail -1 "$work/dir.out"))"
  [ "$(echo "$took < 20" | bc)" = 1 ] || fail "a directory at $f: the visit took $took s"
  printf '    %-18s the visit took %.1f s, errorlevel %s\n' "$f" "$took" "$code"
done

# A whole visit with the door's own folder, BBSDir and DoorDir under names
# outside ASCII: a host folder of its own for each, set up by KELPOCFG from
# there, with the folder typed as a Windows sysop types it and DOG2.CFG in the
# ANSI code page, as a Windows BBS writes it (a start script rewrites the
# stand-in host's own DOG2.CFG before it starts the door). LOCALE gives wine
# its ANSI code page, CODE_PAGE (as iconv names it). With SAVED_AS, DOG2.CFG
# and then KELPO.CFG are saved as a sysop's Notepad saves them instead: its
# two words for the two files, each "utf8" (today's Notepad) or "utf8-bom"
# (UTF-8 with its byte-order mark).
#   folder_visit HOST_NAME DOOR_NAME NODE_NAME CODE_PAGE LOCALE [SAVED_AS]
folder_visit() {
  local fhost="$work/$1" fdoor="$work/$1/$2" fnode="$work/$1/$3" cp="$4" loc="$5"
  local saved_cfg="" saved_kelpo=""
  [ $# -ge 6 ] && read -r saved_cfg saved_kelpo <<<"$6"
  local tag fhost_w fdoor_w fnode_w typed start
  tag="$cp-$(printf '%s' "$1" | md5sum | cut -c1-6)"
  start="$work/start-$tag.sh"
  rm -rf "$fhost"
  mkdir -p "$fdoor" "$fnode"
  cp "$win/door/KELPO.EXE" "$win/setup/KELPOCFG.EXE" "$fdoor/"
  : >"$fhost/DOG.EXE"
  fhost_w="$(winepath -w "$fhost/")"
  fdoor_w="$(winepath -w "$fdoor/")"
  fnode_w="$(winepath -w "$fnode/")"
  typed="$(printf '%s' "$fhost_w" | iconv -f UTF-8 -t "$cp")"
  (cd "$fdoor" && (sleep 1; printf 'yc%s\r\riyyq' "$typed") |
    LC_ALL="$loc" KELPOCFG_NO_PAUSE=1 wine KELPOCFG.EXE >"$work/kelpocfg-$tag.out" 2>&1) ||
    fail "KELPOCFG in $fdoor_w: errorlevel $?"
  [ "$(cat "$fdoor/KELPO.CFG")" = "$(printf '%s\r\n1\r\n1\r' "$typed")" ] ||
    fail "KELPO.CFG in $fdoor_w: $(od -c "$fdoor/KELPO.CFG" | head -3)"
  # The sysop opens KELPO.CFG in Notepad and saves it again.
  if [ -n "$saved_kelpo" ]; then
    {
      [ "$saved_kelpo" = utf8-bom ] && printf '\xEF\xBB\xBF'
      iconv -f "$cp" -t UTF-8 "$fdoor/KELPO.CFG"
    } >"$fdoor/KELPO.CFG.new"
    mv "$fdoor/KELPO.CFG.new" "$fdoor/KELPO.CFG"
  fi
  # A door folder the code page cannot name goes into the menu with the
  # system's stand-in for each such letter, and the node has no DoorDir then.
  local entry="${fdoor_w}KELPO.EXE /N:*" door_dir_line="DoorDir $fdoor_w"
  if ! printf '%s' "$fdoor_w" | iconv -f UTF-8 -t "$cp" >/dev/null 2>&1; then
    entry="$(printf '%s' "$entry" | perl -CS -pe 's/\p{Cyrillic}/?/g')"
    door_dir_line="; no DoorDir"
  fi
  # Saved in UTF-8, DOG2.CFG can name any folder.
  [ -n "$saved_cfg" ] && door_dir_line="DoorDir $fdoor_w"
  grep -qF "$(printf '%s' "$entry" | iconv -f UTF-8 -t "$cp")" "$fhost/3RDPARTY.MNU" ||
    fail "menu entry in $cp: $(head -1 "$fhost/3RDPARTY.MNU")"
  local cfg_to="$cp" mark=""
  if [ -n "$saved_cfg" ]; then
    cfg_to=UTF-8
    [ "$saved_cfg" = utf8-bom ] && mark='\xEF\xBB\xBF'
  fi
  {
    echo '#!/usr/bin/env bash'
    printf "printf '%sNode 2\\\\r\\\\nBBSDir %%s\\\\r\\\\n%%s\\\\r\\\\n' %q %q |\n" \
      "$mark" "$fnode_w" "$door_dir_line"
    printf '  iconv -f UTF-8 -t %q >%q\n' "$cfg_to" "$fhost/DOG2.CFG"
    printf 'cd %q && LC_ALL=%q exec %q %q "$@"\n' "$work" "$loc" "$wine_bin" "$fdoor/KELPO.EXE"
  } >"$start"
  chmod +x "$start"
  printf '%s /N:*\r\n`9Barkademy in its own folder\r\n' "$start" >>"$fhost/3RDPARTY.MNU"
  "$standin" add --host "$fhost" --user "Mara Quill" --dog Biscuit --notes 1 --level 3 \
    --bones 5000 --bank 1000 --fleas 6
  (sleep 4; printf ' '; sleep 2; printf 'R'; sleep 4) | "$standin" visit --host "$fhost" \
    --user "Mara Quill" --node 2 --module 2 --bbs-dir "$fnode" --plain \
    >"$work/visit-$tag.out" 2>&1 || fail "visit from $fdoor_w: errorlevel $?"
  grep -q "The module ended with errorlevel 0" "$work/visit-$tag.out" ||
    fail "visit from $fdoor_w: $(grep -a "errorlevel" "$work/visit-$tag.out" | tail -1)"
  grep -q "Drop file.*$3" "$fdoor/KELPO.LOG" || fail "no drop file from $fnode_w in KELPO.LOG"
  [ "$(head -c 10 "$fdoor/KELPO.DAT")" = "Mara Quill" ] || fail "KELPO.DAT in $fdoor_w"
  local kelpo_from="$cp"
  [ -n "$saved_kelpo" ] && kelpo_from=UTF-8
  echo "    KELPO.CFG in ${saved_kelpo:-$cp}: $(head -1 "$fdoor/KELPO.CFG" | tr -d '\r' |
    sed 's/^\xEF\xBB\xBF//' | iconv -f "$kelpo_from" -t UTF-8)"
  [ -n "$saved_cfg" ] && echo "    DOG2.CFG in $saved_cfg: $(grep -a BBSDir "$fhost/DOG2.CFG" | tr -d '\r')"
  grep "Drop file\|Errorlevel" "$fdoor/KELPO.LOG" | sed 's/^/    log: /'
}

step "a whole visit from folders with an umlaut: the door in kölpo, BBSDir nöde2 (code page 1252)"
folder_visit "wörld" "kölpo" "nöde2" CP1252 C.UTF-8
locale -a | grep -qix "ru_RU.utf8" ||
  fail "no ru_RU.UTF-8 locale for wine's Cyrillic code page (localedef -i ru_RU -f UTF-8 ru_RU.UTF-8)"
step "a whole visit from folders in Cyrillic: the door in Школа, BBSDir Узел2 (code page 1251)"
folder_visit "Мир" "Школа" "Узел2" CP1251 ru_RU.UTF-8
step "the door in Школа, a folder outside the code page (1252): found and played from there"
folder_visit "wörld2" "Школа" "nöde2" CP1252 C.UTF-8
step "DOG2.CFG as today's Notepad saves it (UTF-8), KELPO.CFG saved with a byte-order mark: BBSDir nöde2"
folder_visit "wörld3" "kölpo" "nöde2" CP1252 C.UTF-8 "utf8 utf8-bom"
step "DOG2.CFG in UTF-8 with a byte-order mark, KELPO.CFG in UTF-8 without: the door in Школа"
folder_visit "wörld4" "Школа" "nöde2" CP1252 C.UTF-8 "utf8-bom utf8"

echo "=== all visits under wine passed ($work)"
