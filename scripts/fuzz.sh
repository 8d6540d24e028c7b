#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-16 (ASan + UBSan) and runs each for a
# bounded time on a corpus seeded from the test fixtures, one per core at a
# time. Fails when any of them finds a crash, leak, sanitizer report or
# timeout; the input that did it is left in <build>/findings/<target>/.
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
# Settings from the environment:
#   ORVAN_FUZZ_PRESET     the build: "fuzz" (default, build/fuzz, fuzz targets
#                         only) or "checks" (build/checks, shared with the
#                         sanitizer test run; scripts/checks.sh uses it)
#   ORVAN_FUZZ_JOBS       how many targets run at once (default ORVAN_JOBS or
#                         the cores there are, see scripts/jobs.sh)
#   ORVAN_CONFIGURE_ARGS  extra configure options, e.g. -DORVAN_RELEASE_ORIGIN=...
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh

seconds="${1:-60}"
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(json reg_file base64 client_version manifests pem_roots download windows_command_line http_response)
fi
preset="${ORVAN_FUZZ_PRESET:-fuzz}"
jobs="${ORVAN_FUZZ_JOBS:-$orvan_jobs}"

scripts/install-deps.sh clang
# shellcheck disable=SC2086
cmake --preset "$preset" ${ORVAN_CONFIGURE_ARGS:-}
cmake --build --preset "$preset" --target "${targets[@]/#/fuzz_}"

build="build/$preset"
fixtures=tests/fixtures

# The seeds of one target: its committed seeds and the fixtures it reads.
seed_target() {
  local target="$1" corpus="$build/corpus/$1"
  mkdir -p "$corpus"
  add() { cp -n "$@" "$corpus"/ 2>/dev/null || true; }
  if [ -d "tests/fuzz/seeds/$target" ]; then add tests/fuzz/seeds/"$target"/*; fi
  case "$target" in
    reg_file)
      add "$fixtures"/registry/browser/*.reg
      for f in "$fixtures"/profiles/*/NTUSER.reg; do
        cp -n "$f" "$corpus/$(basename "$(dirname "$f")").reg" 2>/dev/null || true
      done ;;
    pem_roots) add "$fixtures"/tls/*.pem ;;
    base64) add "$fixtures"/keys/demo-publisher.pub ;;
    client_version) add "$fixtures"/profiles/installed/OrvanNessikNode/*.py ;;
  esac
}

# One target's run; its log is <build>/fuzz_<target>.log, its verdict the exit status.
fuzz_target() {
  local target="$1" findings="$build/findings/$1"
  mkdir -p "$findings"
  # -timeout: one input taking this long counts as a hang; -rss_limit_mb keeps
  # a runaway allocation from taking the machine.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/tests/fuzz/fuzz_$target" "$build/corpus/$target" \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=1048576 \
    -artifact_prefix="$findings/" -print_final_stats=1 \
    >"$build/fuzz_$target.log" 2>&1
}

report() {
  local target="$1" status="$2" took="$3" log="$build/fuzz_$1.log"
  if [ "$status" -ne 0 ]; then
    echo "== fuzz_$target: FAILED after ${took}s, see $log and $build/findings/$target/"
    tail -n 30 "$log"
    return 1
  fi
  echo "== fuzz_$target: ok (${took}s, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs)"
}

for target in "${targets[@]}"; do seed_target "$target"; done
echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"

declare -A pid_target=() pid_start=()
failed=()
finish_one() {
  local pid status=0
  wait -n -p pid "${!pid_target[@]}" || status=$?
  report "${pid_target[$pid]}" "$status" $(( $(date +%s) - pid_start[$pid] )) || failed+=("${pid_target[$pid]}")
  unset "pid_target[$pid]" "pid_start[$pid]"
}
for target in "${targets[@]}"; do
  [ "${#pid_target[@]}" -lt "$jobs" ] || finish_one
  fuzz_target "$target" &
  pid_target[$!]="$target"
  pid_start[$!]=$(date +%s)
done
while [ "${#pid_target[@]}" -gt 0 ]; do finish_one; done

if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "fuzzing found nothing in ${#targets[@]} targets"
