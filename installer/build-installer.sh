#!/usr/bin/env bash
# Builds the per-user Windows installer of a distribution folder with
# Debian's makensis 3.08 (installer/orvan-shell.nsi).
#   installer/build-installer.sh --files DIR --version X.Y.Z --publisher NAME
#       --icon FILE.ico --out SETUP.exe [--sign]
# With --sign the program, the uninstaller and the installer are signed, in
# that order, by installer/sign-windows.sh (its settings from the environment).
# The installer is written beside --out and moved there once complete.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "build-installer.sh: $*" >&2; exit 1; }
usage="usage: installer/build-installer.sh --files DIR --version X.Y.Z --publisher NAME --icon FILE.ico --out SETUP.exe [--sign]"
files="" version="" publisher="" icon="" out="" sign=0
while [ $# -gt 0 ]; do
  case "$1" in
    --files|--version|--publisher|--icon|--out)
      [ $# -ge 2 ] || fail "$1 needs a value"
      declare "${1#--}=$2"
      shift 2 ;;
    --sign) sign=1; shift ;;
    *) fail "unknown argument $1 ($usage)" ;;
  esac
done
if [ -z "$files" ] || [ -z "$version" ] || [ -z "$publisher" ] || [ -z "$icon" ] || [ -z "$out" ]; then
  fail "$usage"
fi
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version must be MAJOR.MINOR.PATCH: $version"
for f in orvan-shell.exe WebView2Loader.dll README.txt; do
  [ -f "$files/$f" ] || fail "the distribution folder has no $f: $files"
done
[ -f "$icon" ] || fail "no icon file: $icon"
# makensis reads paths from the script's folder: hand it whole ones.
icon=$(realpath "$icon")
out=$(realpath -m "$out")
makensis=${ORVAN_MAKENSIS:-makensis}
case "$("$makensis" -VERSION 2>/dev/null)" in
  v3.08|v3.08-*) ;;
  *) fail "makensis 3.08 is needed (Debian 12's nsis)" ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/orvan-installer.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$files" "$work/files"
defines=()
if [ "$sign" = 1 ]; then
  "$here/sign-windows.sh" "$work/files/orvan-shell.exe"
  defines+=("-DSIGN=\"$here/sign-windows.sh\" \"%1\"")
fi
mkdir -p "$(dirname "$out")"
partial="$out.partial"
rm -f "$partial"
# makensis reads the script as UTF-8 and writes only warnings and errors.
if ! "$makensis" -V2 -INPUTCHARSET UTF8 -WX \
    "-DVERSION=$version" "-DFILES=$work/files" "-DOUT_FILE=$partial" "-DPUBLISHER=$publisher" \
    "-DICON=$icon" "${defines[@]}" "$here/orvan-shell.nsi"; then
  rm -f "$partial"
  fail "makensis failed"
fi
mv -f "$partial" "$out"
