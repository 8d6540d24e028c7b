#!/usr/bin/env bash
# Builds the demo and opens the control center window against the bundled
# release service on loopback (https://localhost:47443, test CA, demo key).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset demo
cmake --build --preset demo

releases=build/demo/releases
python3 tools/release-service/make_demo_root.py --sign build/demo/tools/orvan-sign/orvan-sign \
  --out "$releases"

python3 tools/release-service/release_service.py --root "$releases" --port 47443 &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT
# Open the window once the service accepts connections.
for _ in $(seq 1 100); do
  (: < /dev/tcp/127.0.0.1/47443) 2>/dev/null && break
  kill -0 "$service" 2>/dev/null || { echo "the release service did not start" >&2; exit 1; }
  sleep 0.1
done

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the window under xvfb-run."
  xvfb-run -a build/demo/orvan-shell
else
  build/demo/orvan-shell
fi
