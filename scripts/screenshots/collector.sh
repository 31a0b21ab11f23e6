#!/usr/bin/env bash
# Takes a screenshot of the collector's window under Xvfb as a user sees it
# after the first messages of the simulator's test patients: connected, the
# patients listed and the last one's values in the grid. Settings, log and
# patient folders go to a private folder that is removed afterwards:
#   scripts/screenshots/collector.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/../.."
OUT=$(realpath -m "${1:-build/collector.png}")

cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target quorvitane-collect-screenshot >/dev/null

SETTINGS=$(mktemp -d)
trap 'rm -rf "$SETTINGS"' EXIT
mkdir -p "$SETTINGS/home" "$SETTINGS/run" "$SETTINGS/qwd" "$SETTINGS/debug"
chmod 700 "$SETTINGS/run"
cat >"$SETTINGS/HKEY_CURRENT_USER.reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\\SOFTWARE\\Orvelund\\Lumiscan\\External Collect\\1.0\\Quorvitane]
"DataSourceIsCentralStation"=dword:00000001
"IsAddress"=dword:00000001
"IPString"="127.0.0.1"
"DebugFolder"="$SETTINGS/debug/"

[HKEY_CURRENT_USER\\Software\\Orvelund\\Tesselward\\2.0\\File Paths]
"QWDData"="$SETTINGS/qwd/"
EOF
QUORVITANE_REGISTRY_DIR="$SETTINGS" HOME="$SETTINGS/home" XDG_RUNTIME_DIR="$SETTINGS/run" \
  xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/quorvitane-collect-screenshot "$OUT"
echo "$OUT"
