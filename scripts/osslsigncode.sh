#!/usr/bin/env bash
# Prints the path of an osslsigncode 2.5, the version installer/sign-windows.sh
# accepts: the system's when it is that one (Debian 12's package), otherwise
# Debian 12's package unpacked under build/tools (apt-get download, no
# installation), for machines that have a later one from backports.
set -euo pipefail
cd "$(dirname "$0")/.."
pinned=2.5-4
if command -v osslsigncode >/dev/null && osslsigncode --version 2>/dev/null | head -n 1 | grep -q '^osslsigncode 2\.5,'; then
  command -v osslsigncode
  exit 0
fi
folder="$PWD/build/tools/osslsigncode-$pinned"
program="$folder/usr/bin/osslsigncode"
if [ ! -x "$program" ]; then
  download=$(mktemp -d)
  chmod 755 "$download"  # apt fetches as its own user
  trap 'rm -rf "$download"' EXIT
  (cd "$download" && apt-get download -q "osslsigncode=$pinned" >&2)
  rm -rf "$folder"
  mkdir -p "$folder"
  dpkg-deb -x "$download"/osslsigncode_"$pinned"_*.deb "$folder"
fi
"$program" --version | head -n 1 | grep -q '^osslsigncode 2\.5,' || { echo "osslsigncode.sh: $program is not 2.5" >&2; exit 1; }
echo "$program"
