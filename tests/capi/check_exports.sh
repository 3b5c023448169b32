#!/usr/bin/env bash
# The shared library exports exactly the functions its public header declares:
# nothing else (no C++ symbol, no standard library instance), none missing.
#   check_exports.sh <library.so> <header>
set -euo pipefail
library=$1
header=$2
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sort -u)
foreign=$(grep -v '^morvalden_' <<<"$exported" || true)
if [ -n "$foreign" ]; then
  echo "symbols outside the C interface:" >&2
  echo "$foreign" >&2
  exit 1
fi
declared=$(grep -o 'MORVALDEN_API [^;]*' "$header" | grep -o 'morvalden_[a-z0-9_]*(' | tr -d '(' | sort -u)
missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
extra=$(comm -13 <(echo "$declared") <(echo "$exported"))
if [ -n "$missing" ] || [ -n "$extra" ]; then
  echo "declared but not exported: ${missing:-none}" >&2
  echo "exported but not declared: ${extra:-none}" >&2
  exit 1
fi
echo "$(wc -l <<<"$exported") exports, all declared in $(basename "$header")"
