#!/usr/bin/env bash
# Runs a Windows program under Wine with a display of its own: a private Xvfb
# (xvfb-run -a picks a free display number) and a private Wine server, in a
# Wine prefix of its own (argument 1, made on first use). The Windows stage's
# own server and prefix stay headless and untouched: a Wine server serves one
# prefix, and this one ends with the command.
#   with_display.sh PREFIX WINE PROGRAM.exe [ARGUMENTS...]
# ORVAN_SCREEN sets the screen's size (1920x1200 unless given), and
# ORVAN_LOG_PIXELS the DPI a new prefix is made with (Wine's LogPixels; 96
# unless given): a prefix keeps its DPI, so each DPI has a prefix of its own.
set -euo pipefail
export WINEPREFIX="$1"
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
export ORVAN_LOG_PIXELS="${ORVAN_LOG_PIXELS:-96}"
# shellcheck disable=SC2016
exec xvfb-run -a -s "-screen 0 ${ORVAN_SCREEN:-1920x1200}x24 -dpi 96" bash -c '
  wine="$1"; shift
  wineserver -p
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1
    # A new prefix takes its DPI before anything runs in it: the server starts
    # again so that no process of the prefix has seen another one.
    "$wine" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD \
      /d "$ORVAN_LOG_PIXELS" /f >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    wineserver -w || true
    wineserver -p
  fi
  status=0
  "$wine" "$@" || status=$?
  wineserver -k 2>/dev/null || true
  wineserver -w || true
  exit "$status"' with_display "$@"
