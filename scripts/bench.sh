#!/usr/bin/env bash
# Builds the benchmarks in an optimised native tree and runs them (all, or those named).
# Usage: scripts/bench.sh [name...]   e.g. scripts/bench.sh jpeg png preview
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build/release"
[ -f "$dir/CMakeCache.txt" ] || cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DVX_TESTS=OFF -DVX_BENCH=ON >/dev/null
cmake --build "$dir" --target vx_benches -j "$(nproc)"
names=("$@")
[ ${#names[@]} -eq 0 ] && names=($(cd "$dir/bin" && ls bench_* | sed 's/^bench_//'))
for n in "${names[@]}"; do
  echo "== bench_$n"
  if [ "$n" = reduce ]; then
    # Photographs and the peer it is compared with.
    command -v pngquant >/dev/null || echo "pngquant is missing: apt-get install pngquant"
    "$root/scripts/bench-photos.sh" "$dir/photos"
  fi
  (cd "$dir" && "$dir/bin/bench_$n")
done
