#!/usr/bin/env bash
# Redraws the README's emulator pictures (docs/gba-*.png, docs/gameboy-*.png, docs/snes-*.png):
# each emulator screen test writes one per case, source beside screen, while it runs. Argument: the native
# build tree (default build/native).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/native}" && pwd)
cmake --build "$build" --target test_gba_screen test_gameboy_screen test_snes_screen -j2
(cd "$build/tests/gba" && VX_GBA_PICTURES="$root/docs" "$build/bin/test_gba_screen" --gtest_brief=1)
(cd "$build/tests/machines" &&
  VX_GAMEBOY_PICTURES="$root/docs" "$build/bin/test_gameboy_screen" --gtest_brief=1)
(cd "$build/tests/machines" &&
  VX_SNES_PICTURES="$root/docs" "$build/bin/test_snes_screen" --gtest_brief=1)
ls -l "$root"/docs/gba-*.png "$root"/docs/gameboy-*.png "$root"/docs/snes-*.png
