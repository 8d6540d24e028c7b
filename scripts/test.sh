#!/usr/bin/env bash
# Builds and runs every test of both targets: the Linux build (test preset,
# window and end-to-end tests included), then the Windows build cross-built
# with mingw-w64 and run under Wine (scripts/test-windows.sh).
#
#   scripts/test.sh                  both targets
#   scripts/test.sh --only linux     one target; further arguments go to ctest
#   scripts/test.sh --only windows
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(linux windows)
if [ "${1:-}" = "--only" ]; then
  case "${2:-}" in
    linux|windows) targets=("$2"); shift 2 ;;
    *) echo "usage: scripts/test.sh [--only linux|windows] [ctest arguments]" >&2; exit 2 ;;
  esac
fi

for target in "${targets[@]}"; do
  if [ "$target" = linux ]; then
    scripts/install-deps.sh
    cmake --preset test
    cmake --build --preset test
    ctest --preset test "$@"
  else
    scripts/test-windows.sh "$@"
  fi
done
