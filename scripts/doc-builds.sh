#!/usr/bin/env bash
# Runs every build command that the README and KELPO.DOC give a sysop, exactly
# as written there, so that a documented command cannot break unseen. Such a
# command block is a fenced block in README.md or KELPO.DOC right after a
# line
#
#   <!-- documented build: NAME; makes: PATH -->
#
# (hidden where the page is rendered). Each block, as that commit's README.md
# and KELPO.DOC give it, runs with bash -e in a clean clone of the commit
# checked out (HEAD: what is committed, nothing built), and must leave PATH
# there (a glob; a leading / is looked for under
# DESTDIR, which points into the scratch folder, so an install into
# /opt/dogworld/kelpo lands there and not on this machine). A line that starts
# with "apt-get install" runs as written as root; otherwise the packages it
# names must already be there. A README without such blocks fails: the check
# would prove nothing.
#   scripts/doc-builds.sh [BUILD_DIR]    (the summary goes to BUILD_DIR/doc-builds.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${1:-$root/build}")
mkdir -p "$build"
summary="$build/doc-builds.txt"
: >"$summary"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpo-doc-builds.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Writes each block to $work/blocks/N.sh, and N's name and product to
# $work/blocks/N.what ("NAME<TAB>PATH").
git clone -q "$root" "$work/commit"
mkdir -p "$work/blocks"
awk -v out="$work/blocks" '
  function flush() { if (n > 0 && body != "") { printf "%s", body > (out "/" n ".sh"); close(out "/" n ".sh") } }
  /<!-- documented build: / {
    line = $0
    sub(/.*<!-- documented build: */, "", line); sub(/ *-->.*/, "", line)
    name = line; sub(/;.*/, "", name)
    makes = line; sub(/.*makes: */, "", makes)
    n++; print name "\t" makes > (out "/" n ".what"); close(out "/" n ".what")
    want = 1; inblock = 0; body = ""; next
  }
  want && !inblock && /^ *```/ { inblock = 1; next }
  want && inblock && /^ *```/ { flush(); want = 0; inblock = 0; next }
  want && inblock { body = body $0 "\n" }
' "$work/commit/README.md" "$work/commit/KELPO.DOC"

count=$(find "$work/blocks" -name '*.sh' | wc -l)
[ "$count" -gt 0 ] || {
  echo "doc-builds.sh: no documented build found in README.md or KELPO.DOC" >&2
  exit 1
}

passed=0
for script in $(find "$work/blocks" -name '*.sh' | sort -V); do
  n=$(basename "$script" .sh)
  IFS=$'\t' read -r name makes <"$work/blocks/$n.what"
  copy="$work/tree-$n"
  git clone -q "$work/commit" "$copy"
  destdir="$work/destdir-$n"
  mkdir -p "$destdir"
  # The apt-get lines as root, or a check that their packages are there.
  run="$work/run-$n.sh"
  : >"$run"
  while IFS= read -r line; do
    if [[ "$line" =~ ^[[:space:]]*apt-get[[:space:]]+install[[:space:]]+(.*)$ ]] && [ "$(id -u)" != 0 ]; then
      echo "dpkg-query -W ${BASH_REMATCH[1]} >/dev/null  # (not root: $line)" >>"$run"
    else
      printf '%s\n' "$line" >>"$run"
    fi
  done <"$script"
  echo "--- documented build \"$name\":"
  sed 's/^/    $ /' "$script"
  t0=$(date +%s)
  if ! (cd "$copy" && DESTDIR="$destdir" DEBIAN_FRONTEND=noninteractive bash -e "$run" \
    </dev/null >"$work/out-$n.txt" 2>&1); then
    tail -n 30 "$work/out-$n.txt" >&2
    echo "FAILED: the documented build \"$name\" (README.md or KELPO.DOC) does not work as written" >&2
    exit 1
  fi
  if [ "${makes#/}" != "$makes" ]; then where="$destdir"; else where="$copy/"; fi
  # shellcheck disable=SC2086
  found=$(cd "$where" && ls -d ${makes#/} 2>/dev/null | head -n 1 || true)
  [ -n "$found" ] || {
    echo "FAILED: the documented build \"$name\" did not make $makes" >&2
    exit 1
  }
  echo "    made $makes ($found) in $(($(date +%s) - t0)) s"
  passed=$((passed + 1))
done
echo "$passed documented builds ran as written" | tee -a "$summary"
