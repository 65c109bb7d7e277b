#!/usr/bin/env bash
# Runs the suite in the tree that scripts/test.sh built (build/test) with every allocation sweep at its
# full reach: each fails every allocation of its call in turn, where the suite's run fails every one of
# the first and then a sparse share of the rest (VESTREL_FULL_SWEEPS, tests/support/allocation_sweep.h).
# The longest sweeps take hours on two processors: name them to run only those. Arguments pass to ctest.
#
#   scripts/deep_sweeps.sh                  # every test, the sweeps at full reach
#   scripts/deep_sweeps.sh -R MakeWheel     # the sweeps of makeWheel only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/test"
[[ -f "$build/CTestTestfile.cmake" ]] || { echo "deep_sweeps.sh: run ./scripts/test.sh first, which builds $build" >&2; exit 2; }
jobs=$(nproc)
displays=$((jobs < 4 ? jobs : 4))
export VESTREL_FULL_SWEEPS=1
export VESTREL_NONINTERACTIVE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$root/scripts/with_displays.sh" "$displays" sh -c \
  'build=$1 jobs=$2; shift 2; exec ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 86400 --resource-spec-file "$VESTREL_DISPLAY_RESOURCES" "$@"' \
  sh "$build" "$jobs" "$@"
