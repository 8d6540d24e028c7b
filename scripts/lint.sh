#!/usr/bin/env bash
# The lint of the checks stage: every C and C++ file through clang-format
# (scripts/format.sh --check), then the program's translation units of a
# build's compile database through clang-tidy-16 with the repository's
# .clang-tidy (findings are errors). Both run; any finding fails.
#   scripts/lint.sh BUILD_DIR          the program: src, shell and tools
#   scripts/lint.sh --all BUILD_DIR    the tests' and benchmarks' units too
# BUILD_DIR is a configured clang-16 build with compile_commands.json
# (build/checks). The stage leaves the tests' units out: on two cores they
# would double its time, and the headers they share with the program are
# checked through the program's units.
# Settings from the environment: ORVAN_LINT_JOBS (clang-tidy processes, default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
units="src|shell|tools"
if [ "${1:-}" = --all ]; then
  units="src|shell|tools|tests|bench"
  shift
fi
build="${1:?usage: scripts/lint.sh [--all] BUILD_DIR}"

status=0
scripts/format.sh --check || status=1

# Only the project's own files: translation units and headers under these
# folders (not the generated sources in the build folder, nor system headers).
# The clang-16 presets redefine __cpp_concepts (CMakePresets.json), which
# clang-tidy reports in spite of -Wno-macro-redefined: undefining it first
# makes the preset's value a first definition.
run-clang-tidy-16 -j "${ORVAN_LINT_JOBS:-2}" -quiet -p "$build" \
  -extra-arg-before=-U__cpp_concepts -header-filter="^$PWD/(src|shell|tools|tests|bench)/" \
  "^$PWD/($units)/" || status=1
exit "$status"
