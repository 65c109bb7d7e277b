#!/usr/bin/env bash
# Builds an optimised tree without sanitizers and runs every benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESTREL_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target vestrel_benchmarks
for program in "$build"/bench/vestrel_*_bench; do
  if [[ -x "$program" ]]; then "$program" "$@"; fi
done
