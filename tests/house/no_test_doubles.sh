#!/bin/sh
# Fails when a program given holds a symbol of the test-support library's
# doubles: the programs must build and run without it.
status=0
for program in "$@"; do
  found=$(nm -C "$program" | grep -E 'FaultyFiles|FakeClock|FakeConsole|MemoryLine|kit_start_for_test|set_disk_full_after|ScopedClock|OpenWatch')
  if [ -n "$found" ]; then
    echo "$program holds test doubles:"
    echo "$found" | head -20
    status=1
  fi
done
exit $status
