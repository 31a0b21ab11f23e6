#!/usr/bin/env bash
# Takes a screenshot of the collector's window in state 0 under Xvfb, with
# a private settings folder:
#   scripts/screenshots/collector.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/../.."
OUT=$(realpath -m "${1:-build/collector.png}")

cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quorvitane-collect-screenshot >/dev/null

SETTINGS=$(mktemp -d)
trap 'rm -rf "$SETTINGS"' EXIT
mkdir -p "$SETTINGS/home" "$SETTINGS/run"
chmod 700 "$SETTINGS/run"
QUORVITANE_REGISTRY_DIR="$SETTINGS" HOME="$SETTINGS/home" XDG_RUNTIME_DIR="$SETTINGS/run" \
  xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/quorvitane-collect-screenshot "$OUT"
echo "$OUT"
