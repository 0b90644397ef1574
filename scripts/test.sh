#!/usr/bin/env bash
# Runs every test: native ctest (ASan+UBSan), the Windows tests under Wine on a virtual display,
# the 32-bit compile check, the packages unpacked and run, the first run on a fresh Wine prefix,
# and each fuzz target for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
jobs=$(nproc)

echo "== native tests"
ctest --test-dir "$root/build/native" --output-on-failure -j "$jobs"

echo "== Windows tests under Wine"
# A test program that crashes ends at once with a failure: Wine's debugger, which would
# otherwise start and, on a display, wait for someone to close its window, is switched off.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
. "$root/scripts/wine-env.sh"
# Now and then a test program that starts others under Wine never gets going (no output at all,
# cause not found); such a test is run once more rather than failing the whole run.
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$root/build/windows-x64" --output-on-failure -j "$jobs" \
  --repeat after-timeout:2

echo "== packages: build, then unpack and run each"
"$root/scripts/package.sh"
"$root/tests/release/package_test.sh"

echo "== first run on a fresh Wine prefix"
"$root/tests/release/first_run_test.sh"

if [ -x "$root/scripts/fuzz.sh" ]; then
  echo "== fuzzing"
  "$root/scripts/fuzz.sh" "${VX_FUZZ_SECONDS:-30}"
fi
