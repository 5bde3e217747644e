#!/usr/bin/env bash
# Counts the product source files that include a header, directly or through any chain of headers:
# each of them is compiled again when the header changes. Product sources are the .cpp files of
# engine, app, shared, helper, purge, widgets and safari; tests and bench are not counted.
#
#   scripts/include-reach.sh <header> [limit] [--list]
#
# <header> is named from the source root (engine/cleanup/ScanContext.h). Prints the count (and with
# --list the sources); with a limit, exits 1 when the count is above it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

header=""
limit=""
list=0
for argument in "$@"; do
  case "$argument" in
    --list) list=1 ;;
    *[!0-9]*) header="$argument" ;;
    *) limit="$argument" ;;
  esac
done
if [ -z "$header" ] || [ ! -f "$root/$header" ]; then
  echo "usage: scripts/include-reach.sh <header from the source root> [limit] [--list]" >&2
  exit 2
fi

folders=(engine platform shared app helper purge widgets safari)
# Every quoted include of the product's files as "including-file included-file", then the files
# that reach the header, found by walking those lines backwards until no new file turns up.
reached=$(cd "$root" && grep -rHE --include='*.h' --include='*.hpp' --include='*.cpp' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "${folders[@]}" 2>/dev/null |
  sed -E 's/^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1 \2/' |
  awk -v header="$header" '
    { includers[$2] = includers[$2] " " $1 }
    END {
      queue[0] = header; seen[header] = 1; count = 1
      for (i = 0; i < count; ++i) {
        n = split(includers[queue[i]], files, " ")
        for (j = 1; j <= n; ++j)
          if (!(files[j] in seen)) { seen[files[j]] = 1; queue[count++] = files[j] }
      }
      for (file in seen)
        if (file ~ /^(engine|app|shared|helper|purge|widgets|safari)\/.*\.cpp$/) print file
    }' | sort)

count=$(grep -c . <<<"$reached" || true)
if [ $list -eq 1 ] && [ -n "$reached" ]; then
  while IFS= read -r source; do echo "  $source"; done <<<"$reached"
fi
if [ -n "$limit" ] && [ "$count" -gt "$limit" ]; then
  echo "FAIL  $header reaches $count product sources (at most $limit)"
  exit 1
fi
echo "$header reaches $count product sources${limit:+ (at most $limit)}"
