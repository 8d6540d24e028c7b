#!/usr/bin/env bash
# The demo: builds Orvan Shell and opens its window against the bundled release
# service on loopback, with demo releases, a demo profile and a demo data folder.
#   scripts/demo.sh [--screenshot FILE] [--port N] [--releases DIR [--public-key KEY]]
# (details: scripts/demo.py). Without a display it saves a screenshot of the
# window instead and prints its path. The arguments are checked first, then the
# packages it needs are installed (scripts/install-deps.sh).
set -euo pipefail
# Stays in the caller's folder: relative --releases and --screenshot name
# places there, not in the checkout.
scripts=$(cd "$(dirname -- "$0")" && pwd)
if ! command -v python3 >/dev/null; then
  # Nothing can check the arguments before Python is there.
  if ! "$scripts/install-deps.sh"; then
    echo "demo: the packages it needs could not be installed (scripts/install-deps.sh failed)" >&2
    exit 1
  fi
fi
exec python3 "$scripts/demo.py" "$@"
