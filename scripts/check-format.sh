#!/usr/bin/env bash
# Checks every C++ file of the repo against .clang-format: prints what would change and fails on
# any difference. Rewrites nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# One clang-format process per batch: starting it costs far more than formatting a file. Only the
# files it names as differing are formatted again to show the difference.
differing="$(git ls-files -z -- '*.cpp' '*.h' |
  xargs -0 -P "$(nproc)" -n 200 clang-format --style=file --dry-run 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)"

if [ -n "$differing" ]; then
  while IFS= read -r file; do
    clang-format --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - || true
  done <<<"$differing"
  echo "Not formatted as .clang-format says (see above): run clang-format -i on these files." >&2
  exit 1
fi
