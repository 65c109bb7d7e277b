#!/usr/bin/env bash
# Builds an optimised tree without sanitizers and runs every benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
"$root/scripts/setup.sh"
# The tree is shared with scripts/run.sh and scripts/test.sh --release, which leave the benchmarks out.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESTREL_SANITIZE=OFF -DVESTREL_TESTS=OFF \
  -DVESTREL_BENCHMARKS=ON -DVESTREL_BENCHMARK_CHECK=OFF
cmake --build "$build" -j "$(nproc)" --target vestrel_benchmarks
# The engine's benchmarks draw with Mesa and the editor's start the program, so they run under Xvfb,
# which never resets: a reset drops a connection made as the last client leaves.
# A program that fails does not stop the others; the failed ones are listed at the end.
failed=()
for program in "$build"/bench/vestrel_*_bench; do
  if [[ ! -x "$program" ]]; then continue; fi
  if [[ "$program" == */vestrel_engine_bench || "$program" == */vestrel_app*_bench ]]; then
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$program" "$@" || failed+=("$(basename "$program")")
  else
    "$program" "$@" || failed+=("$(basename "$program")")
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "Failed benchmark programs: ${failed[*]}" >&2
  exit 1
fi
