#!/bin/sh
# Regenerates the compiled-in root bundle of the release build from Debian's
# ca-certificates package, which carries the Mozilla root list.
#
#   sh certs/refresh-mozilla-roots.sh [OUTPUT]    (default: certs/mozilla-roots.pem)
#
# Reads the per-root files under /usr/share/ca-certificates/mozilla/ and not
# /etc/ssl/certs/ca-certificates.crt: the latter also holds whatever the local
# administrator added (corporate or proxy CAs), which must never ship.
set -eu

src=/usr/share/ca-certificates/mozilla
out=${1:-$(dirname "$0")/mozilla-roots.pem}

if [ ! -d "$src" ]; then
  echo "$src not found: install the ca-certificates package" >&2
  exit 1
fi

tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
# Sorted by file name so that a refresh diff shows only real changes.
find "$src" -maxdepth 1 -name '*.crt' | LC_ALL=C sort | while read -r file; do
  cat "$file"
  # some files lack a final newline; keep the PEM blocks apart
  if [ -n "$(tail -c1 "$file")" ]; then echo; fi
done > "$tmp"

count=$(grep -c -- '-----BEGIN CERTIFICATE-----' "$tmp")
if [ "$count" -lt 100 ]; then
  echo "only $count roots found in $src; refusing to write $out" >&2
  exit 1
fi
# Every block must parse, or the program would start with a broken trust store.
openssl storeutl -noout -certs "$tmp" > /dev/null
mv "$tmp" "$out"
trap - EXIT
chmod 644 "$out"
echo "$count roots written to $out"
