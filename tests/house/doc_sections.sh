#!/bin/sh
# Fails when the sysop's guide points at a section it does not have: every
# "section N" (and "sections N and M", "sections N, M") in KELPO.DOC, the
# README and docs/ must name a numbered heading of KELPO.DOC (a line "N. TITLE"
# underlined with dashes), and the guide's table of contents must list
# exactly those headings, in their order.
cd "$1" || exit 2
doc=KELPO.DOC
headings=$(awk 'prev ~ /^[0-9]+\. [A-Z]/ && /^-+\r?$/ { print prev } { prev = $0 }' "$doc" | tr -d '\r')
numbers=$(echo "$headings" | sed 's/\..*//')
[ -n "$numbers" ] || { echo "$doc: no numbered headings found"; exit 1; }
status=0
refs=$(grep -o -i -E 'sections? [0-9]+((, | and | or |-)[0-9]+)*' "$doc" README.md docs/*.md |
  sed 's/^\([^:]*\):.*[Ss]ections\? /\1 /')
echo "$refs" | while read -r file list; do
  [ -n "$file" ] || continue
  for n in $(echo "$list" | tr -c '0-9\n' ' '); do
    echo "$numbers" | grep -qx "$n" || { echo "$file: \"section $n\": $doc has no section $n"; echo x; }
  done
done >/tmp/doc_sections.$$
if grep -q '^x$' /tmp/doc_sections.$$; then
  grep -v '^x$' /tmp/doc_sections.$$
  status=1
fi
rm -f /tmp/doc_sections.$$
# The contents: the lines between "CONTENTS" and the first heading, "N. TITLE" each.
# The contents: the indented lines "N. TITLE" after the line "CONTENTS", up
# to the first heading.
contents=$(awk '/^CONTENTS\r?$/ { on = 1; next } on && /^[0-9]+\. / { exit }
  on && /^ +[0-9]+\. / { sub(/^ +/, ""); print }' "$doc" | tr -d '\r')
if [ "$contents" != "$headings" ]; then
  echo "$doc: the table of contents does not list the headings as they stand:"
  echo "--- contents"; echo "$contents"; echo "--- headings"; echo "$headings"
  status=1
fi
[ $status = 0 ] && echo "$(echo "$numbers" | wc -l) sections; every reference names one; the contents list them all"
exit $status
