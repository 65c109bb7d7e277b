#!/usr/bin/env bash
# Builds an optimised tree without sanitizers and runs every benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESTREL_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target vestrel_benchmarks
for program in "$build"/bench/vestrel_*_bench; do
  if [[ ! -x "$program" ]]; then continue; fi
  # The engine's benchmarks open windows: they run under a virtual X server.
  if [[ "$program" == *engine* ]]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@"
  else
    "$program" "$@"
  fi
done
