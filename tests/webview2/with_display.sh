#!/usr/bin/env bash
# Runs a Windows program under Wine with a display of its own: a private Xvfb
# (xvfb-run -a picks a free display number) and a private Wine server, in a
# Wine prefix of its own (argument 1, made on first use). The Windows stage's
# own server and prefix stay headless and untouched: a Wine server serves one
# prefix, and this one ends with the command.
#   with_display.sh PREFIX WINE PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
export WINEPREFIX="$1"
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# shellcheck disable=SC2016
exec xvfb-run -a -s "-screen 0 1920x1200x24 -dpi 96" bash -c '
  wine="$1"; shift
  wineserver -p
  [ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1
  status=0
  "$wine" "$@" || status=$?
  wineserver -k 2>/dev/null || true
  wineserver -w || true
  exit "$status"' with_display "$@"
