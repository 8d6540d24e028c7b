#!/usr/bin/env bash
# Builds the unit and integration suites under AddressSanitizer +
# UndefinedBehaviorSanitizer (build/sanitize, no window) and runs them. The
# window and end-to-end tests stay out: WebKit's own code trips UBSan's vptr
# check and LeakSanitizer inside JavaScriptCore.
#   scripts/sanitize.sh [extra configure options, e.g. -DORVAN_RELEASE_ORIGIN=https://localhost:PORT]
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset sanitize "$@"
cmake --build --preset sanitize
# Any report fails its test: UBSan doesn't recover (-fno-sanitize-recover), ASan halts.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --preset sanitize
