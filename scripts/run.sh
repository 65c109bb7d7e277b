#!/usr/bin/env bash
# Installs what is missing, builds the editor (build/release) and starts it in the project's data
# folder; file arguments are loaded after start-up, as "/load" would.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESTREL_SANITIZE=OFF -DVESTREL_TESTS=OFF \
  -DVESTREL_BENCHMARKS=OFF
cmake --build "$build" -j "$(nproc)" --target vestreledit

files=()
for file in "$@"; do
  files+=("$(realpath -m -- "$file")")
done
cd "$root/data"
exec "$build/src/app/program/vestreledit" "${files[@]}"
