#!/usr/bin/env bash
# Runs every test: native ctest (ASan+UBSan), the Windows tests under Wine on a virtual display,
# the 32-bit compile check, and each fuzz target for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
jobs=$(nproc)

echo "== native tests"
ctest --test-dir "$root/build/native" --output-on-failure -j "$jobs"

echo "== Windows tests under Wine"
export WINEPREFIX="$root/build/windows-x64/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine wineboot --init >/dev/null 2>&1 || true
  wineserver -w
fi
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$root/build/windows-x64" --output-on-failure -j "$jobs"

if [ -x "$root/scripts/fuzz.sh" ]; then
  echo "== fuzzing"
  "$root/scripts/fuzz.sh" "${VX_FUZZ_SECONDS:-30}"
fi
