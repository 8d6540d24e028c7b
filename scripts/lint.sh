#!/usr/bin/env bash
# The lint of the checks stage: every C and C++ file through clang-format
# (scripts/format.sh --check), the own-header-first check (scripts/header_first.py),
# then clang-tidy-16 with the repository's
# .clang-tidy files (findings are errors) over
#  - the translation units of a build's compile database: the program's (app,
#    src, shell, tools), with --all the tests' too;
#  - the Windows-only units (*_windows.cpp of app, src and tools, and the WebView2
#    window in shell/webview2), which only the
#    mingw-w64 cross build compiles: a configure-only folder of it
#    (build/windows-lint, nothing is built) gives their compile database, and
#    clang-tidy reads them as x86_64-w64-mingw32 code against mingw-w64's
#    headers. It needs the cross compiler and Wine that scripts/test-windows.sh
#    installs (the toolchain file names both);
#  - the GTK window (shell/gtk, the window program's main and, with --all, the
#    window's own tests, the allocation-failure tests and the benchmarks' C++
#    units), which the clang-16
#    builds leave out (ORVAN_BUILD_GUI is off there): a configure-only folder
#    of the GCC "test" preset with the benchmarks on (build/window-lint) gives
#    their compile database. The C floor (bench/update_check_floor.c) is C, not
#    C++, and stays out.
# Every part runs; any finding fails.
#   scripts/lint.sh BUILD_DIR          the program's units
#   scripts/lint.sh --all BUILD_DIR    the tests' units too (the checks stage)
#   scripts/lint.sh --scripts BUILD_DIR
#                                      the code that isn't C or C++ (the checks
#                                      stage runs it as a phase of its own):
#     - the project's Python files (git's, the test fixtures' version files
#       aside) under ruff.toml's rules, through ruff's WebAssembly build
#       (tools/lint/ruff_check.js);
#     - its shell scripts (*.sh and .ci/run) through shellcheck, following
#       what they source;
#     - the page's script, ui/app.js, through the TypeScript compiler's
#       checkJs (tools/lint/tsconfig.json).
#     The npm tools, at the versions locked in tools/lint/, go into
#     BUILD_DIR/lint (scripts/install-lint.sh).
# BUILD_DIR is a configured clang-16 build with compile_commands.json, every
# file a unit of its own (build/checks-lint, which scripts/checks.sh configures);
# for --scripts, any folder for the npm tools.
# Settings from the environment: ORVAN_LINT_JOBS (clang-tidy processes, default
# ORVAN_JOBS or the cores there are, see scripts/jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh
units="app|src|shell|tools"
window_units="shell/gtk/|app/main/orvan_shell_main\.cpp"

lint_scripts() {
  local tools="$1/lint/node_modules" status=0 python shell
  scripts/install-lint.sh "$1" || return 1
  mapfile -t python < <(git ls-files --cached --others --exclude-standard '*.py' ':!:tests/fixtures/')
  [ "${#python[@]}" -gt 0 ] || { echo "lint: git lists no Python files here" >&2; return 1; }
  node tools/lint/ruff_check.js --modules "$tools" --config ruff.toml "${python[@]}" || status=1
  mapfile -t shell < <(git ls-files --cached --others --exclude-standard '*.sh' .ci/run)
  shellcheck -x "${shell[@]}" || status=1
  node "$tools/typescript/bin/tsc" -p tools/lint/tsconfig.json || status=1
  return "$status"
}
if [ "${1:-}" = --scripts ]; then
  lint_scripts "${2:?usage: scripts/lint.sh --scripts BUILD_DIR}"
  exit
fi
if [ "${1:-}" = --all ]; then
  units="app|src|shell|tools|tests|bench"
  # tests/unit/memory replaces operator new, so the sanitized build leaves it out.
  window_units="$window_units|tests/gtk/|tests/unit/memory/|bench/.*\.cpp$"
  shift
fi
build="${1:?usage: scripts/lint.sh [--all | --scripts] BUILD_DIR}"

# Only the project's own files: translation units and headers under these
# folders (not the generated sources in the build folder, nor system headers).
# The clang-16 presets redefine __cpp_concepts (CMakePresets.json), which
# clang-tidy reports in spite of -Wno-macro-redefined: undefining it first
# makes the preset's value a first definition.
tidy() {
  run-clang-tidy-16 -j "${ORVAN_LINT_JOBS:-$orvan_jobs}" -quiet -extra-arg-before=-U__cpp_concepts \
    -header-filter="^$PWD/(app|src|shell|tools|tests|bench)/" "$@"
}

# The C++ header folders of the mingw-w64 cross compiler, in its own order:
# libstdc++'s and the mingw-w64 runtime's (not GCC's own, whose place clang's
# built-in headers take). Clang 16 doesn't find them by itself, as it can't
# read GCC's folder name "12-posix" as a version.
mingw_header_dirs() {
  x86_64-w64-mingw32-g++-posix -xc++ -E -v - </dev/null 2>&1 |
    sed -n '/^#include <...> search starts here:$/,/^End of search list\.$/s/^ //p' |
    grep -E '/include/c\+\+|/x86_64-w64-mingw32/include$'
}

# The compile database of the cross build has GCC's flags: -std=c++23 becomes
# clang 16's c++2b, and __cpp_concepts is given the level the clang-16 presets
# state for <expected>.
lint_windows_units() {
  local windows_build=build/windows-lint args=() dir
  scripts/restore-webview2.sh >/dev/null || return 1  # the window's SDK headers
  cmake --preset windows-test -B "$windows_build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_UNITY_BUILD=OFF >/dev/null ||
    return 1
  while IFS= read -r dir; do args+=("-extra-arg=-isystem$dir"); done < <(mingw_header_dirs)
  [ "${#args[@]}" -gt 0 ] || { echo "lint: no mingw-w64 C++ headers found" >&2; return 1; }
  tidy -p "$windows_build" -extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-std=c++2b \
    -extra-arg=-D__cpp_concepts=202002L -extra-arg=-nostdlibinc "${args[@]}" \
    "^$PWD/((app|src|tools)/.*_windows|shell/webview2/.*)\.cpp$"
}

# The GTK window's units from a configure-only folder of the GCC "test"
# preset (nothing is built), with GCC's -std=c++23 read as clang 16's c++2b.
lint_window_units() {
  local window_build=build/window-lint
  # shellcheck disable=SC2086
  cmake --preset test -B "$window_build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_UNITY_BUILD=OFF -DORVAN_BUILD_BENCH=ON \
    ${ORVAN_CONFIGURE_ARGS:-} >/dev/null || return 1
  tidy -p "$window_build" -extra-arg=-std=c++2b -extra-arg=-D__cpp_concepts=202002L \
    "^$PWD/($window_units)"
}

status=0
scripts/format.sh --check || status=1
# Each source file includes its own header first (scripts/header_first.py).
python3 scripts/header_first.py || status=1
tidy -p "$build" "^$PWD/($units)/" || status=1
lint_window_units || status=1
lint_windows_units || status=1
exit "$status"
