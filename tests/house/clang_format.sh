#!/bin/sh
# Fails when a C++ source of the tree (every .h and .cc that git knows of,
# committed or not) is not as clang-format leaves it with the checked-in
# .clang-format; names each file and where. Without clang-format the check is
# skipped (exit 77); the test command installs it.
#   clang_format.sh SOURCE_DIR
cd "$1" || exit 2
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || {
  echo "no $format: the format check is skipped"
  exit 77
}
files=$(git ls-files --cached --others --exclude-standard -- '*.h' '*.cc' | while read -r f; do
  [ -f "$f" ] && echo "$f"
done)
if ! out=$(echo "$files" | xargs "$format" --dry-run --Werror 2>&1); then
  echo "$out" | grep -E '^[^ ].*: error:' | sed 's/: error:.*//' | sort -u | head -40
  echo "not formatted (clang-format -i FILE with the checked-in .clang-format)"
  exit 1
fi
echo "$(echo "$files" | wc -l) sources formatted ($("$format" --version | sed 's/.*version //'))"
