#!/usr/bin/env bash
# Checks every C++ file of the repo against .clang-format: prints what would change and fails on
# any difference. Rewrites nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# One diff per file that differs; the files are checked in parallel.
differs="$(git ls-files -z -- '*.cpp' '*.h' |
  xargs -0 -P "$(nproc)" -n 16 sh -c '
    for file; do
      clang-format --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - || true
    done' sh)"

if [ -n "$differs" ]; then
  printf '%s\n' "$differs"
  echo "Not formatted as .clang-format says (see above): run clang-format -i on these files." >&2
  exit 1
fi
