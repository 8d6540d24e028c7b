#!/usr/bin/env bash
# Installs the accessibility engine of the end-to-end audit (npm package
# axe-core, the exact version locked in tests/e2e/axe/) into a build folder:
#   scripts/install-axe.sh [BUILD_DIR]     default build/test
# The audit loads BUILD_DIR/axe/node_modules/axe-core/axe.min.js into the window.
# Does nothing when that version is there already.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-build/test}"
target="$build_dir/axe"
lock=tests/e2e/axe/package-lock.json
if [ -f "$target/node_modules/axe-core/axe.min.js" ] && cmp -s "$lock" "$target/package-lock.json"; then
  exit 0
fi
mkdir -p "$target"
cp tests/e2e/axe/package.json "$lock" "$target/"
# npm ci installs exactly what the lock names, checked against its digest.
(cd "$target" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
