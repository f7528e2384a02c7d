#!/bin/sh
# Fails unless lib5347.so exports exactly the C names its public headers declare.
#   check_exports.sh <lib5347.so> <include/lib5347> <C compiler>
# The headers go through the preprocessor, so names declared by macros count.
set -eu
so=$1
inc=$2
cc=$3
exported=$(mktemp)
declared=$(mktemp)
trap 'rm -f "$exported" "$declared"' EXIT
nm -D --defined-only "$so" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//' | sort -u > "$exported"
# Each declaration of the preprocessed headers, as C sees them; the name before
# the first "(", "=" or "[" after the export marker.
for h in "$inc"/*.h; do printf '#include "%s"\n' "$h"; done |
  "$cc" -E -P -x c -I"$inc/.." - | tr ';' '\n' |
  grep -F 'visibility("default")' |
  sed -E 's/^.*visibility\("default"\)\)//; s/^([^(=[]*).*/\1/' |
  grep -o -E '[A-Za-z_][A-Za-z0-9_]*[[:space:]]*$' | tr -d ' \t' | sort -u > "$declared"
[ -s "$exported" ] || { echo "no symbols read from $so"; exit 1; }
[ -s "$declared" ] || { echo "no declarations read from $inc"; exit 1; }
status=0
extra=$(comm -23 "$exported" "$declared")
if [ -n "$extra" ]; then
  echo "exported but declared in no public header:"
  echo "$extra" | head -n 50
  status=1
fi
missing=$(comm -13 "$exported" "$declared")
if [ -n "$missing" ]; then
  echo "declared in a public header but not exported:"
  echo "$missing"
  status=1
fi
[ $status = 0 ] && echo "$(wc -l < "$exported") exports, each declared in a public header"
exit $status
