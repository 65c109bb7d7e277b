#!/usr/bin/env bash
# Installs what is missing, then configures, builds (src/ with warnings as errors) and runs every
# test under AddressSanitizer and UndefinedBehaviorSanitizer, the layer check among them, checks that
# the benchmarks compile, then runs every fuzz target briefly on its seed corpus. Exits non-zero on
# any failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/test"
jobs=$(nproc)

# At the end, failed or not, how long each step took, so that a step growing slow shows before the
# run outgrows its time.
duration() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
steps=()
step="build (setup, configure, compile)"
begun=$SECONDS
next_step() {
  steps+=("$step: $(duration $((SECONDS - begun)))")
  step=$1
  begun=$SECONDS
}
report() {
  local status=$?
  [[ -z $step ]] || steps+=("$step: $(duration $((SECONDS - begun))), then it failed")
  echo "Time taken:"
  printf '  %s\n' "${steps[@]}" "total: $(duration "$SECONDS")"
  exit "$status"
}
trap report EXIT

"$root/scripts/setup.sh"
# What keeps the run within CI's time on two cores: line tables (-g1) are all the sanitizers'
# reports need; the libraries under test are optimised at -O1 (what the sanitizers advise; -O2 costs
# a fifth more to compile), the tests' own code not at all; the benchmarks
# are only checked for compile errors (scripts/bench.sh builds them); each test executable runs in
# four shards rather than one process per test.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTREL_SANITIZE=ON -DVESTREL_WERROR=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DVESTREL_TEST_CODE_OPTIONS=-O0 -DVESTREL_BENCHMARKS=OFF -DVESTREL_BENCHMARK_CHECK=ON -DVESTREL_TEST_SHARDS=4
cmake --build "$build" -j "$jobs"
next_step "tests (the fuzz tree builds beside them)"

# The fuzz targets' clang tree (build/fuzz) is built beside the tests, on what the display tests
# (which run one at a time) leave of the processors; niced, so that the tests keep their share.
nice -n 10 "$root/scripts/fuzz.sh" --build -j "$jobs" >"$root/build/fuzz-build.log" 2>&1 &
fuzz_build=$!

export VESTREL_NONINTERACTIVE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Window and GL tests need an X server, and each holds one of its own while it runs: one Xvfb per
# processor (four at most) lets that many of them run side by side, where one server would leave a
# processor idle through most of their chain.
displays=$((jobs < 4 ? jobs : 4))
tests=0
"$root/scripts/with_displays.sh" "$displays" sh -c \
  'exec ctest --test-dir "$0" --output-on-failure -j "$1" --resource-spec-file "$VESTREL_DISPLAY_RESOURCES"' \
  "$build" "$jobs" || tests=$?
next_step "fuzzing (the rest of the clang build, then 20 s a target)"
built=0
wait "$fuzz_build" || built=$?
((built == 0)) || { cat "$root/build/fuzz-build.log"; exit "$built"; }
((tests == 0)) || exit "$tests"

# Every file reader under libFuzzer for a short while, from its seed corpus only.
"$root/scripts/fuzz.sh" --fresh -j "$jobs" 20
next_step ""
