#!/bin/sh
# Fails when a program given holds a symbol of std::filesystem: every look at
# files and folders goes through the file seam, where a test's failing disk
# reaches it.
status=0
for program in "$@"; do
  found=$(nm -C "$program" | grep 'std::filesystem')
  if [ -n "$found" ]; then
    echo "$program calls std::filesystem past the file seam:"
    echo "$found" | head -20
    status=1
  fi
done
exit $status
