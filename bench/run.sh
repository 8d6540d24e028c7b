#!/usr/bin/env bash
# Every benchmark beside its floor or peer, in one table (details: bench/run.py).
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 bench/run.py "$@"
