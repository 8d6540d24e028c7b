#!/usr/bin/env bash
# Cross-builds the Windows target with mingw-w64 and runs every cross-built
# test suite under Wine, headless, in a Wine prefix made fresh for this run.
# Arguments go to ctest (e.g. -R Win32Registry).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake nlohmann-json3-dev libgtest-dev libgmock-dev ccache
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 python3
  # The window's tests open their windows on a display of their own.
  xvfb xauth
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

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
rm -rf "$build/wineprefix-display"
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
# Tests that fail are run once more, one at a time and with their output at
# the end of the log. Only a test that fails both times fails the run: two
# tests once failed under Wine on a CI machine that pass every time here.
if ! ctest --preset windows-test "$@"; then
  echo "== Running the tests that failed once more, to tell a Wine start-up failure from a real one:"
  ctest --preset windows-test --rerun-failed --output-on-failure -j1
fi
