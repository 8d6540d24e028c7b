#!/usr/bin/env bash
# The checks beside the tests, on one clang-16 build (the "checks" preset,
# build/checks, in unity batches) that carries AddressSanitizer +
# UndefinedBehaviorSanitizer:
#  1. the lint (scripts/lint.sh --all): clang-format over every C and C++ file,
#     clang-tidy over the program's and the tests' translation units of this
#     build's compile database, from a configure-only folder of the same preset
#     that keeps every file a unit of its own (build/checks-lint), over the
#     Windows backends through the
#     mingw-w64 cross build's configuration and over the GTK window through
#     the "test" preset's; then the Python files (ruff), the shell scripts
#     (shellcheck) and the page's script (TypeScript's checkJs), as a phase of
#     their own (scripts/lint.sh --scripts);
#  2. the unit and integration suites under the sanitizers (no window, no
#     end-to-end: WebKit's own code trips UBSan's vptr check and LeakSanitizer
#     inside JavaScriptCore);
#  3. every libFuzzer target for a bounded time (scripts/fuzz.sh).
# The time of each phase on two cores is in docs/testing.md. The
# fuzz targets run 15 s each, one per core at a time; ORVAN_FUZZ_SECONDS is the
# knob.
# The threaded code's tests under ThreadSanitizer are a build of their own
# (scripts/tsan.sh), the stage after this one.
# Any sanitizer report, crash, fuzzing or lint finding fails the run; every phase
# runs, and the time of each is printed at the end.
#   scripts/checks.sh [ctest arguments for phase 2]
# Settings from the environment: ORVAN_FUZZ_SECONDS (per target, default 15),
# ORVAN_CONFIGURE_ARGS (extra configure options, e.g. -DORVAN_RELEASE_ORIGIN=...).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh

scripts/install-deps.sh clang mingw

results=()
failed=()
# CPU seconds (user + system) of every finished child of this shell so far,
# into the variable named $1 ("times" must run in this shell, not a subshell).
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
cpu_seconds() {
  times >"$times_file"
  printf -v "$1" '%s' "$(awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); total += t[1] * 60 + t[2] }
    printf "%d", total }' "$times_file")"
}
# Runs one phase, noting its wall and CPU time and whether it failed. On a
# machine of its own with 2 cores, a phase's CPU time over 2 is about the
# least wall time it can take; the two tell apart a slow phase and a busy machine.
phase() {
  local name="$1" start cpu_before cpu_after status=0
  shift
  echo "=== checks: $name"
  start=$(date +%s)
  cpu_seconds cpu_before
  "$@" || status=$?
  cpu_seconds cpu_after
  results+=("$(printf '%-38s wall %5ss  cpu %5ss' "$name" $(( $(date +%s) - start )) $(( cpu_after - cpu_before )))")
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    results[-1]+="  FAILED"
  fi
}

# Sanitizer settings: any report ends its process with an error, so its test fails.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

configure() {
  # shellcheck disable=SC2086
  cmake --preset checks ${ORVAN_CONFIGURE_ARGS:-} &&
    # The lint's compile database: the same build configured only, every file
    # a unit of its own (the build compiles them in unity batches), so each is
    # read as it is written and one that misses an include fails there.
    cmake --preset checks -B build/checks-lint -DCMAKE_UNITY_BUILD=OFF ${ORVAN_CONFIGURE_ARGS:-} >/dev/null
}
phase "configure (checks, and its lint folder)" configure
phase "build (checks: core, tests, fuzz)" cmake --build --preset checks
phase "lint (clang-format, clang-tidy)" scripts/lint.sh --all build/checks-lint
phase "lint (ruff, shellcheck, checkJs)" scripts/lint.sh --scripts build/checks-lint
phase "unit + integration under ASan+UBSan" ctest --preset checks "$@"
phase "fuzz (${ORVAN_FUZZ_SECONDS:-15}s per target)" \
  env ORVAN_FUZZ_PRESET=checks scripts/fuzz.sh "${ORVAN_FUZZ_SECONDS:-15}"

echo "=== checks: time per phase"
printf '  %s\n' "${results[@]}"
if [ "${#failed[@]}" -ne 0 ]; then
  echo "checks failed: ${failed[*]}"
  exit 1
fi
echo "checks passed"
