#!/bin/sh
# Fails when the framework archive defines a global symbol that the TLS library also exports.
set -eu
archive=$1
libcrypto=$2
ours=$(mktemp)
theirs=$(mktemp)
trap 'rm -f "$ours" "$theirs"' EXIT
nm -g --defined-only "$archive" 2>/dev/null | awk 'NF >= 3 { print $3 }' | sort -u > "$ours"
nm -D --defined-only "$libcrypto" | awk 'NF >= 3 { print $3 }' | sed 's/@.*//' | sort -u > "$theirs"
[ -s "$ours" ] || { echo "no symbols read from $archive"; exit 1; }
[ -s "$theirs" ] || { echo "no symbols read from $libcrypto"; exit 1; }
clash=$(comm -12 "$ours" "$theirs")
if [ -n "$clash" ]; then
  echo "symbols defined by both the framework and libcrypto:"
  echo "$clash"
  exit 1
fi
echo "no clashes ($(wc -l < "$ours") framework symbols checked)"
