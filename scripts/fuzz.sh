#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan) and runs each for a bounded time, starting
# from its committed seeds. Fails on any finding. Usage: scripts/fuzz.sh [seconds-per-target]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
dir="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVX_TESTS=OFF -DVX_FUZZ=ON -DVX_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$dir" --target vx_fuzzers -j "$(nproc)"
status=0
for bin in "$dir"/bin/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin"); name=${name#fuzz_}
  work="$dir/corpus/$name"; mkdir -p "$work"
  seeds=()
  [ -d "$root/fuzz/seeds/$name" ] && seeds+=("$root/fuzz/seeds/$name")
  echo "== fuzz_$name for ${seconds}s"
  if ! (cd "$dir" && "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=0 "$work" "${seeds[@]}" 2>"$dir/fuzz_$name.log"); then
    echo "fuzz_$name found a problem:"; tail -40 "$dir/fuzz_$name.log"; status=1
  else
    grep -E '^(#[0-9]+.*DONE|Done)' "$dir/fuzz_$name.log" | tail -1 || true
  fi
done
exit $status
