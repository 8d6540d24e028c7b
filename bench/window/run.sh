#!/usr/bin/env bash
# The window beside a bare WebKitGTK window with the same page: builds what it
# needs in build/bench-window and prints table rows only (details on stderr).
#   bench/window/run.sh [--runs N] [--idle-seconds S] [--port N] [--no-build]
set -euo pipefail
exec python3 "$(dirname "$0")/window_bench.py" "$@"
