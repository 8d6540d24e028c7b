#!/usr/bin/env bash
# ThreadSanitizer (clang-16, the "tsan" preset, build/tsan) over the tests of
# the code that runs on more than one thread: the shell core with its command
# thread and exit after reply, the update watcher with the
# commands beside it (LastCheck, the staging slot, Guarded), the start-up
# thread runner, the download and hand-off over the staging slot, the plan
# builder; then orvan-invoke with its watcher thread and the staging slot in
# the integration tests that drive them. The window's own threads need a
# display and WebKit, whose uninstrumented code TSan can't follow: not here.
# Any race report fails the run.
#   scripts/tsan.sh
# Extra configure options: ORVAN_CONFIGURE_ARGS="-D..." (e.g. the release origin).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh

units=(unit_app unit_base unit_install unit_release unit_os unit_shell)
integration='^integration\.(update_check_test|install_test)$'

scripts/install-deps.sh clang
# shellcheck disable=SC2086
cmake --preset tsan ${ORVAN_CONFIGURE_ARGS:-}
cmake --build --preset tsan --target "${units[@]}" orvan-invoke orvan-sign

# A report ends the process with an error, so its test fails.
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1"
failed=()
for unit in "${units[@]}"; do
  echo "== $unit"
  "build/tsan/tests/$unit" --gtest_brief=1 || failed+=("$unit")
done
ctest --preset tsan -R "$integration" || failed+=("integration")

if [ "${#failed[@]}" -ne 0 ]; then
  echo "ThreadSanitizer runs failed: ${failed[*]}"
  exit 1
fi
echo "ThreadSanitizer found nothing"
