#!/usr/bin/env bash
# Takes a screenshot of the simulator's window under Xvfb:
#   scripts/screenshots/simulator.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/../.."
OUT=$(realpath -m "${1:-build/simulator.png}")

cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quorvitane-simulator-screenshot >/dev/null

xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/quorvitane-simulator-screenshot "$OUT"
echo "$OUT"
