#!/usr/bin/env bash
# Cross-builds the Windows target with mingw-w64 and runs every cross-built
# test suite under Wine, headless, in a Wine prefix made fresh for this run.
# Arguments go to ctest (e.g. -R Win32Registry).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh

scripts/install-deps.sh mingw
# The installer's tests sign with the osslsigncode version the signing script accepts.
ORVAN_OSSLSIGNCODE=$(scripts/osslsigncode.sh)
export ORVAN_OSSLSIGNCODE

build=build/windows-test
# The prefix the build's emulator setting names (cmake/WindowsTarget.cmake).
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Headless: no display for Wine to open windows on.
unset DISPLAY WAYLAND_DISPLAY

# Whatever happens, the prefix's wineserver (started below) ends with the script.
finish() { wineserver -k 2>/dev/null || true; wineserver -w || true; }
trap finish EXIT

rm -rf "$WINEPREFIX"
# The window's tests run under xvfb-run with a Wine server and prefix of their
# own (tests/webview2/with_display.sh): this headless server never sees a display.
rm -rf "$build/wineprefix-display" "$build/wineprefix-display-144"
# The pinned WebView2 SDK (NuGet, through dotnet) that the window is built with.
scripts/restore-webview2.sh >/dev/null
# Extra configure settings, e.g. ORVAN_CONFIGURE_ARGS=-DORVAN_RELEASE_ORIGIN=https://localhost:47604
# shellcheck disable=SC2086
cmake --preset windows-test ${ORVAN_CONFIGURE_ARGS:-}
# One server for the whole run, started before anything else uses the prefix
# (a second can't start beside it): each test is a new Wine process, and a
# server that shuts down between two of them races the next one's start.
mkdir -p "$WINEPREFIX"
wineserver -p
# The prefix is made once, before the build runs programs under it, so
# parallel first runs don't race to create it.
wine wineboot --init
cmake --build --preset windows-test
# A test Wine itself failed to run (the program never started, the wineserver
# went away) is run once more, alone and with its output at the end of the log;
# any other failure, an assertion's above all, fails the stage at once
# (scripts/wine_failures.py tells them apart from the first run's report).
report="$PWD/$build/ctest-first-run.xml"
rm -f "$report"
if ! ctest --preset windows-test --output-junit "$report" "$@"; then
  wines_own=$(python3 scripts/wine_failures.py "$report") || exit 1
  echo "== Wine failed to run some tests; running them once more: $wines_own"
  ctest --preset windows-test --output-on-failure -j1 -R "$wines_own"
fi
