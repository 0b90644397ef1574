#!/usr/bin/env bash
# Configures and builds the three trees: native (ASan+UBSan, tests), windows-x64 (tests run under
# Wine), windows-x86 (compile check of the 32-bit record layout). Trees live under build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
configure() { # dir, cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$root/build/$dir" "$@" >/dev/null
}
configure native -DCMAKE_BUILD_TYPE=Debug -DVX_SANITIZE=ON
configure windows-x64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
configure windows-x86 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release -DVX_TESTS=OFF
for dir in native windows-x64 windows-x86; do
  echo "== building $dir"
  cmake --build "$root/build/$dir" -j "$jobs"
done
