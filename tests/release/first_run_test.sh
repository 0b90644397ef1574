#!/usr/bin/env bash
# The first run as a new user meets it: scripts/run.sh without a display on a Wine prefix that
# does not exist yet. Its screenshot must show velbrix with the sample picture (pixels of the
# picture, the strip and the panel checked), not Wine's "configuration is being updated" box.
# Reports how long the run took, prefix creation included.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/velbrix-first-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$(date +%s)
env -u DISPLAY -u WINEPREFIX VX_WINEPREFIX="$work/wineprefix" VX_SHOT="$work/shot.png" \
  "$root/scripts/run.sh"
echo "first run on a fresh prefix: $(($(date +%s) - start)) s"
if ! python3 "$root/tests/release/check_screenshot.py" "$work/shot.png" \
  "$root/tests/data/samples/sample24.bmp"; then
  cp "$work/shot.png" "$root/build/first-run-shot.png"
  echo "first run test: FAILED: the screenshot (build/first-run-shot.png) does not show velbrix" >&2
  exit 1
fi
echo "first run test: passed"
