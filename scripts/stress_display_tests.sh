#!/usr/bin/env bash
# Runs the display and program tests (the ctest label "display") several times in a row while stress-ng
# keeps every processor they may use busy, and prints each failure with the test's name, the run's
# number and the file that holds the run's output. A session test that passes here does not depend on
# the machine's speed; run it after adding or changing one.
#
#   scripts/stress_display_tests.sh [-n RUNS] [-c PROCESSORS] [-w WORKERS] [-d DISPLAYS] [-R REGEX] [BUILD_DIR]
#
#   -n RUNS        how many runs (5)
#   -c PROCESSORS  the processors the tests and the load share, as taskset takes them (all)
#   -w WORKERS     stress-ng's busy workers (two per processor used)
#   -d DISPLAYS    X servers, so display tests running side by side (one per processor used, four
#                  at most, as scripts/test.sh runs them)
#   -R REGEX       only the display tests whose names match
#   BUILD_DIR      the built test tree (build/test, as scripts/test.sh makes it)
#
# Exits non-zero when any run had a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

runs=5
processors=""
workers=""
displays=""
filter=()
while getopts "n:c:w:d:R:" option; do
  case $option in
    n) runs=$OPTARG ;;
    c) processors=$OPTARG ;;
    w) workers=$OPTARG ;;
    d) displays=$OPTARG ;;
    R) filter=(-R "$OPTARG") ;;
    *) sed -n '7,15p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=$(cd "${1:-$root/build/test}" && pwd)

"$root/scripts/setup.sh"
[[ -n $processors ]] || processors=$(taskset -cp $$ | sed 's/.*: //')
count=$(taskset -c "$processors" nproc)
[[ -n $workers ]] || workers=$((2 * count))
[[ -n $displays ]] || displays=$((count < 4 ? count : 4))

output="$build/stress"
rm -rf "$output"
mkdir -p "$output"

stress-ng --cpu "$workers" --taskset "$processors" --timeout 0 --quiet &
load=$!
trap 'kill "$load" 2>/dev/null || true; wait "$load" 2>/dev/null || true' EXIT

export VESTREL_NONINTERACTIVE=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

echo "$runs runs of the display tests on processors $processors, $displays at a time, with $workers busy workers beside them"
failures=0
for run in $(seq 1 "$runs"); do
  log="$output/run-$run.log"
  start=$(date +%s)
  status=0
  taskset -c "$processors" "$root/scripts/with_displays.sh" "$displays" sh -c \
    'jobs=$1; shift; exec ctest --test-dir "$0" -j "$jobs" --resource-spec-file "$VESTREL_DISPLAY_RESOURCES" "$@"' \
    "$build" "$displays" -L display "${filter[@]}" --output-on-failure >"$log" 2>&1 || status=$?
  seconds=$(($(date +%s) - start))
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary (exit status $status)")
  echo "run $run: $summary, ${seconds} s"
  while read -r name; do
    [[ -n $name ]] || continue
    echo "  FAILED $name in run $run: $log"
    failures=$((failures + 1))
  done < <(sed -n '/^The following tests FAILED:/,$p' "$log" | sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \([A-Za-z ]+\)$/\1/p')
  if [[ $status -ne 0 && $summary == no\ summary* ]]; then
    echo "  the run itself failed: $log"
    failures=$((failures + 1))
  fi
done
echo "$failures failure(s) in $runs run(s)"
[[ $failures -eq 0 ]]
