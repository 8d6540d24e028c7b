#!/usr/bin/env bash
# Installs the lint's npm tools (the exact versions locked in tools/lint/:
# @astral-sh/ruff-wasm-nodejs, ruff's WebAssembly build, and typescript) into
# a build folder:
#   scripts/install-lint.sh [BUILD_DIR]     default build/checks-lint
# scripts/lint.sh --scripts runs them from BUILD_DIR/lint/node_modules.
# Does nothing when those versions are there already.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-build/checks-lint}"
target="$build_dir/lint"
lock=tools/lint/package-lock.json
if [ -f "$target/node_modules/typescript/package.json" ] && cmp -s "$lock" "$target/package-lock.json"; then
  exit 0
fi
mkdir -p "$target"
cp tools/lint/package.json "$lock" "$target/"
# npm ci installs exactly what the lock names, checked against its digest;
# no install script runs.
(cd "$target" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
