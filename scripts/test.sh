#!/usr/bin/env bash
# Builds and runs every test of both targets, then the checks: the Linux build
# (test preset, window and end-to-end tests included), the Windows build
# cross-built with mingw-w64 and run under Wine (scripts/test-windows.sh), the
# sanitizer and fuzzing runs (scripts/checks.sh), and the threaded code's
# tests under ThreadSanitizer (scripts/tsan.sh).
#
#   scripts/test.sh                  all four
#   scripts/test.sh --only linux     one stage; further arguments go to ctest
#   scripts/test.sh --only windows
#   scripts/test.sh --only checks
#   scripts/test.sh --only tsan
#
# Extra configure options for every build: ORVAN_CONFIGURE_ARGS="-D..."
# (e.g. -DORVAN_RELEASE_ORIGIN=https://localhost:PORT, an own port per developer).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh

stages=(linux windows checks tsan)
if [ "${1:-}" = "--only" ]; then
  case "${2:-}" in
    linux|windows|checks|tsan) stages=("$2"); shift 2 ;;
    *) echo "usage: scripts/test.sh [--only linux|windows|checks|tsan] [ctest arguments]" >&2; exit 2 ;;
  esac
fi

# Each stage's wall time is printed as it ends, and all of them at the end.
times=()
stage_timed() {
  local stage="$1" start
  start=$(date +%s)
  run_stage "$@"
  times+=("$(printf '%-8s %5ss' "$stage" $(( $(date +%s) - start )))")
  echo "=== stage $stage done: ${times[-1]##* } ($orvan_jobs jobs)"
}

run_stage() {
  local stage="$1"
  shift
  case "$stage" in
    linux)
      scripts/install-deps.sh
      # shellcheck disable=SC2086
      cmake --preset test ${ORVAN_CONFIGURE_ARGS:-}
      cmake --build --preset test
      scripts/install-axe.sh build/test  # the e2e accessibility audit's engine (npm)
      scripts/install-playwright.sh build/test  # the driver of the e2e tests in Chromium (npm)
      ctest --preset test "$@" ;;
    windows) scripts/test-windows.sh "$@" ;;
    checks) scripts/checks.sh "$@" ;;
    tsan) scripts/tsan.sh "$@" ;;
  esac
}

for stage in "${stages[@]}"; do stage_timed "$stage" "$@"; done
echo "=== time per stage, $orvan_jobs jobs"
printf '  %s\n' "${times[@]}"
