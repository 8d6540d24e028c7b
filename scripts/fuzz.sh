#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-16 (ASan + UBSan) in build/fuzz and
# runs each for a bounded time on a corpus seeded from the test fixtures.
# Fails on the first crash, leak, sanitizer report or timeout; the input that
# did it is left in build/fuzz/findings/<target>/.
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
# Extra configure options: ORVAN_FUZZ_CMAKE_ARGS="-D..." scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(json reg_file base64 client_version manifests pem_roots)
fi

# Debian's clang 14 can't compile libstdc++ 12's std::expected; clang 16 can.
if ! command -v clang++-16 >/dev/null || [ ! -d /usr/lib/llvm-16/lib/clang/16/lib/linux ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang-16 libclang-rt-16-dev
  else
    sudo apt-get update -q
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang-16 libclang-rt-16-dev
  fi
fi

# shellcheck disable=SC2086
cmake --preset fuzz ${ORVAN_FUZZ_CMAKE_ARGS:-}
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

build=build/fuzz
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

failed=()
for target in "${targets[@]}"; do
  seed_target "$target"
  findings="$build/findings/$target"
  mkdir -p "$findings"
  echo "== fuzz_$target: ${seconds}s"
  start=$(date +%s)
  # -timeout: one input taking this long counts as a hang; -rss_limit_mb keeps
  # a runaway allocation from taking the machine.
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "$build/tests/fuzz/fuzz_$target" "$build/corpus/$target" \
      -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=1048576 \
      -artifact_prefix="$findings/" -print_final_stats=1 \
      >"$build/fuzz_$target.log" 2>&1; then
    failed+=("$target")
    echo "   FAILED after $(( $(date +%s) - start ))s, see $build/fuzz_$target.log and $findings/"
    tail -n 30 "$build/fuzz_$target.log"
  else
    echo "   ok ($(( $(date +%s) - start ))s, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$target.log" | grep -o '[0-9]*$') runs)"
  fi
done

if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "fuzzing found nothing in ${#targets[@]} targets"
