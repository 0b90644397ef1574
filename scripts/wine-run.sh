#!/usr/bin/env bash
# Runs a Windows program (the tests' emulator) under Wine with the prefix of the build tree the
# program belongs to, unless $VX_WINEPREFIX names another.
set -u
dir=$(cd "$(dirname "$1")" && pwd)
while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
[ "$dir" = / ] && dir=$(cd "$(dirname "$1")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh" "$dir/wineprefix" || exit 1
exec wine "$@"
