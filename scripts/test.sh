#!/usr/bin/env bash
# Installs what is missing, then configures, builds (src/ with warnings as errors) and runs every
# test under AddressSanitizer and UndefinedBehaviorSanitizer, the layer check among them, checks that
# the benchmarks compile, then runs every fuzz target briefly on its seed corpus. Exits non-zero on
# any failure.
#
# With --release or --packager it builds and runs every test in an optimised tree without sanitizers
# instead, as a packager builds it, and nothing else: build/release (CMAKE_BUILD_TYPE=Release) or
# build/packager (CMAKE_BUILD_TYPE=None with the flags dpkg-buildflags gives).
#
#   scripts/test.sh [--release | --packager]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=test
case ${1:-} in
  "") ;;
  --release | --packager) tree=${1#--} ;;
  *) echo "usage: scripts/test.sh [--release | --packager]" >&2; exit 2 ;;
esac
build="$root/build/$tree"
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
# Trees made here are built by Ninja, which keeps both processors busy where make's recursion
# leaves one waiting between targets; a tree configured before keeps its generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
# The optimised trees compile everything, the tests' own code too, as their build type says, with one
# process per test, as a packager's build runs them; the benchmarks are left to scripts/bench.sh.
optimised=(-DVESTREL_SANITIZE=OFF -DVESTREL_WERROR=OFF -DVESTREL_TEST_CODE_OPTIONS= -DVESTREL_BENCHMARKS=OFF
  -DVESTREL_BENCHMARK_CHECK=OFF -DVESTREL_TEST_SHARDS=)
case $tree in
  release)
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESTREL_TESTS=ON "${optimised[@]}"
    ;;
  packager)
    # As debhelper passes them: the preprocessor's flags (_FORTIFY_SOURCE) with the compilers', taken
    # in the source folder, which -ffile-prefix-map names.
    flags() { (cd "$root" && dpkg-buildflags --get "$1"); }
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=None -DVESTREL_TESTS=ON "${optimised[@]}" \
      -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
      -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)"
    ;;
  *)
    # What keeps the run within CI's time on two cores: line tables (-g1) are all the sanitizers'
    # reports need; the libraries under test are optimised at -O1 (what the sanitizers advise; -O2
    # costs a fifth more to compile), the tests' own code not at all; LLVM's linker links the large
    # sanitized executables in less than half the time of the default one, on one thread (its threads
    # only cost the other processor more than they save); the executables are not
    # position-independent, so that none of the hundreds of processes the tests start (the
    # executables' own, the editor's, each death test's) first relocates its million pointers; the
    # benchmarks are only checked for compile errors (scripts/bench.sh builds them); each test
    # executable runs in four shards rather than one process per test.
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTREL_SANITIZE=ON -DVESTREL_WERROR=ON \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
      -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld -Wl,--threads=1 -no-pie" \
      -DVESTREL_TEST_CODE_OPTIONS=-O0 -DVESTREL_BENCHMARKS=OFF -DVESTREL_BENCHMARK_CHECK=ON -DVESTREL_TEST_SHARDS=4
    ;;
esac
cmake --build "$build" -j "$jobs"

if [[ $tree == test ]]; then
  next_step "tests (the fuzz tree builds beside them)"
  # The fuzz targets' clang tree (build/fuzz) is built beside the tests, on what the display tests
  # (which run one at a time) leave of the processors; niced, so that the tests keep their share.
  nice -n 10 "$root/scripts/fuzz.sh" --build -j "$jobs" >"$root/build/fuzz-build.log" 2>&1 &
  fuzz_build=$!
else
  next_step "tests"
fi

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
# The fuzz targets build with clang in a tree of their own whatever the build type: only the sanitizer
# run fuzzes.
if [[ $tree != test ]]; then
  ((tests == 0)) || exit "$tests"
  next_step ""
  exit 0
fi
next_step "fuzzing (the rest of the clang build, then 20 s a target)"
built=0
wait "$fuzz_build" || built=$?
((built == 0)) || { cat "$root/build/fuzz-build.log"; exit "$built"; }
((tests == 0)) || exit "$tests"

# Every file reader under libFuzzer for a short while, from its seed corpus only.
"$root/scripts/fuzz.sh" --fresh -j "$jobs" 20
next_step ""
