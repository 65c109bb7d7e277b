#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs every target, or the named ones, for the given number of seconds each. Exits non-zero when any
# target crashed, hung, leaked or ran out of memory; the input that did it stays in
# build/fuzz/findings/<target>/ with the run's log.
#
#   scripts/fuzz.sh [--fresh] [--build] [-j jobs] [seconds] [target ...]
#
# Each target starts from its seed corpus in fuzz/corpus/<target>/ plus what earlier runs found in
# build/fuzz/corpus/<target>/; --fresh forgets the latter. -j runs that many targets at once
# (default: the number of cores, at most 4). --build builds the tree and runs nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

fresh=0
build_only=0
jobs=$(nproc)
((jobs > 4)) && jobs=4
seconds=60
while (($# > 0)); do
  case "$1" in
    --fresh) fresh=1; shift ;;
    --build) build_only=1; shift ;;
    -j) jobs="$2"; shift 2 ;;
    -j*) jobs="${1#-j}"; shift ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) break ;;
  esac
done
if (($# > 0)) && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi

"$root/scripts/setup.sh"
# Trees made here are built by Ninja, which keeps both processors busy where make's recursion
# leaves one waiting between targets; a tree configured before keeps its generator.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
mkdir -p "$build"
# Line tables are all the sanitizers' reports need, and they build a third faster than full debug
# information. LLVM's linker links on one thread: the tests run beside this build.
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTREL_FUZZ=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" -DCMAKE_EXE_LINKER_FLAGS="-fuse-ld=lld -Wl,--threads=1" \
  > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs"
((build_only)) && exit 0

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    [[ -x "$build/fuzz/${name}_fuzz" ]] && targets+=("$name")
  done
fi

# Undefined behaviour and leaks end the run like a crash, so libFuzzer keeps the input.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

run_target() {
  local name="$1"
  local binary="$build/fuzz/${name}_fuzz"
  local corpus="$build/corpus/$name"
  local findings="$build/findings/$name"
  [[ -x "$binary" ]] || { echo "no fuzz target '$name'" >&2; return 2; }
  ((fresh)) && rm -rf "$corpus"
  mkdir -p "$corpus" "$findings"
  # New inputs go to the first folder, so the seed corpus in the repository never changes.
  "$binary" "$corpus" "$root/fuzz/corpus/$name" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" > "$findings/fuzz.log" 2>&1
}

declare -A started=()
failed=()
finish() {
  local pid status=0
  wait -n -p pid || status=$?
  local name="${started[$pid]}"
  unset "started[$pid]"
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/findings/$name/fuzz.log" | grep -o '[0-9]*$' || true)
  if ((status == 0)); then
    echo "$name: ${seconds}s, ${runs:-?} inputs, nothing found"
  else
    failed+=("$name")
    echo "$name: FAILED (exit $status); log: $build/findings/$name/fuzz.log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$build/findings/$name/fuzz.log" | head -5 || true
    grep -o 'Test unit written to .*' "$build/findings/$name/fuzz.log" | while read -r _ _ _ _ artifact; do
      echo "  reproduce: $build/fuzz/${name}_fuzz $artifact"
    done || true
  fi
}

echo "Fuzzing ${targets[*]} for ${seconds}s each, $jobs at a time"
for name in "${targets[@]}"; do
  ((${#started[@]} >= jobs)) && finish
  run_target "$name" &
  started[$!]="$name"
done
while ((${#started[@]} > 0)); do
  finish
done

if ((${#failed[@]} > 0)); then
  echo "Fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "Fuzzing found nothing."
