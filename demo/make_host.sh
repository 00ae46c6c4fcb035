#!/usr/bin/env bash
# Makes a ready host directory for the demo: the door and KELPOCFG.EXE beside its
# settings, the host's menu entry, a news file and two players. Keeps an
# existing one (the players' figures and the day's turns carry on).
#   demo/make_host.sh BUILD_DIR DEMO_DIR
set -euo pipefail
build="$1"
demo="$2"
host="$demo/dogworld"
door="$host/kelpo"
mkdir -p "$door"
cp -f "$build/door/KELPO.EXE" "$door/KELPO.EXE"
cp -f "$build/setup/KELPOCFG.EXE" "$door/KELPOCFG.EXE"
[ -f "$(dirname "$0")/../KELPO.DOC" ] && cp -f "$(dirname "$0")/../KELPO.DOC" "$door/KELPO.DOC"
if [ ! -f "$host/PLAYERS.TXT" ]; then
  : > "$host/DOG.EXE"                      # the host directory's mark
  printf '%s/\r\n4\r\n1\r\n' "$host" > "$door/KELPO.CFG"   # host dir, 4 turns a day, news on
  printf '%s /N:*\r\n`9Rustwag'"'"'s Barkademy\r\n' "$door/KELPO.EXE" > "$host/3RDPARTY.MNU"
  printf '`@NEWS FLASH: `!Rustwag'"'"'s Barkademy is now ONLINE!\r\n                            `@---`$:`@---`$:`@---`$\r\n' > "$host/DOG.NWS"
  "$build/tools/standin_host" add --host "$host" --user "Mara Quill" --dog '`#Biscuit' \
    --notes 1 --level 3 --bones 5000 --bank 1000 --fleas 6
  "$build/tools/standin_host" add --host "$host" --user "Ivo Brandt" --dog '`$Rusty' \
    --notes 2 --level 1 --bones 0 --bank 0 --fleas 2
fi
