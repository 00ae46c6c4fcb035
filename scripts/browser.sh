#!/usr/bin/env bash
# Plays whole visits of the door in a real terminal: xterm.js in headless
# Chromium, over telnet through the stand-in listener and, for local play, on
# a pty, each screen read back from xterm.js's own buffer (tests/browser/).
# On a bare Debian machine, run as root, it installs Node, npm, Chromium and a
# monospace font first; the npm packages come pinned from
# tests/browser/package-lock.json. KELPO_CHROMIUM names another Chromium.
#   scripts/browser.sh [--no-visits] [BUILD_DIR]    (default build/; the programs are built there)
# --no-visits installs and builds only (scripts/screenshots.sh uses it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
visits=1
if [ "${1:-}" = --no-visits ]; then visits=0; shift; fi
build=$(realpath -m "${1:-$root/build}")
now() { date +%s.%N; }
took() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

. "$root/scripts/lib/packages.sh"
chromium=${KELPO_CHROMIUM:-chromium}
need_packages node=nodejs npm=npm python3=python3 "$chromium=chromium" \
  /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf=fonts-dejavu-core || exit 1

start=$(now)
if [ ! -f "$build/build.ninja" ]; then
  need_packages cmake=cmake ninja=ninja-build g++=g++ || exit 1
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" --target kelpo_exe kelpocfg standin_host standin_listener >/dev/null

# The pinned packages, installed again only when the lock file changed.
step=$(now)
browser="$root/tests/browser"
if ! cmp -s "$browser/package-lock.json" "$browser/node_modules/.kelpo-lock" 2>/dev/null; then
  # npm trusts only the certificates it was built with; the system's store
  # also holds what the machine's administrator added (a proxy's own
  # authority), so it is given too where there is one.
  system_certs=/etc/ssl/certs/ca-certificates.crt
  (cd "$browser" && { [ -f "$system_certs" ] && export NODE_EXTRA_CA_CERTS="${NODE_EXTRA_CA_CERTS:-$system_certs}"; true; } &&
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error \
      --fetch-retries=1 --fetch-retry-mintimeout=2000 --fetch-retry-maxtimeout=5000 --fetch-timeout=30000) || {
    echo "browser step: the npm packages of tests/browser could not be installed (is the npm registry" \
      "reachable from here?); KELPO_SKIP_BROWSER=1 leaves this step out of scripts/test.sh" >&2
    exit 1
  }
  cp "$browser/package-lock.json" "$browser/node_modules/.kelpo-lock"
fi
packages=$(took "$step")
[ $visits = 1 ] || exit 0

step=$(now)
status=0
KELPO_BUILD="$build" node --test --test-reporter=tap "$browser/telnet.test.js" "$browser/visits.test.js" ||
  status=$?
echo "browser step: npm packages $packages, visits $(took "$step"), all $(took "$start")"
exit $status
