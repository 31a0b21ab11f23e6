#!/usr/bin/env bash
# Takes screenshots of the collector's three settings dialogs under Xvfb:
#   scripts/screenshots/dialogs.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
OUT=$(realpath -m "${1:-build/screenshots}")
mkdir -p "$OUT"

cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target collector_ui_tests >/dev/null || cmake --build build --target collector_ui_tests

QT_QPA_PLATFORM=xcb QUORVITANE_SCREENSHOT_DIR="$OUT" \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  build/bin/collector_ui_tests --gtest_filter='DialogScreenshots.*'
ls "$OUT"/*.png
