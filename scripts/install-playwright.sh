#!/usr/bin/env bash
# Installs the driver of the Chromium end-to-end tests (npm package
# playwright-core, the exact version locked in tests/e2e/blink/) into a build
# folder:
#   scripts/install-playwright.sh [BUILD_DIR]     default build/test
# The tests drive Debian's /usr/bin/chromium with it; playwright-core brings no
# browser, and nothing here may download one. Does nothing when that version is
# there already.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-build/test}"
target="$build_dir/blink"
lock=tests/e2e/blink/package-lock.json
if [ -f "$target/node_modules/playwright-core/package.json" ] && cmp -s "$lock" "$target/package-lock.json"; then
  exit 0
fi
mkdir -p "$target"
cp tests/e2e/blink/package.json "$lock" "$target/"
# npm ci installs exactly what the lock names, checked against its digest;
# no install script runs, and no browser is fetched.
(cd "$target" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
