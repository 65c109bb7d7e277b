#!/usr/bin/env bash
# Runs a command beside COUNT X servers of its own (Xvfb, 1280x1024x24 each), so that ctest can run
# that many display tests at a time, each on a server no other test uses: a display test asks ctest
# for one of the "displays" and takes the server the test's entry (tests/test_main.cpp) finds for it.
# The command sees DISPLAY (the first server), VESTREL_DISPLAY_<n> for each server and
# VESTREL_DISPLAY_RESOURCES, the resource file to give ctest as --resource-spec-file. The servers
# end with the command, whose exit status this returns.
#
#   scripts/with_displays.sh COUNT command [arguments...]
set -euo pipefail
count=$1
shift
((count >= 1)) || { echo "with_displays.sh: COUNT must be at least 1" >&2; exit 2; }

folder=$(mktemp -d)
servers=()
stop() {
  for server in "${servers[@]}"; do kill "$server" 2>/dev/null || true; done
  for server in "${servers[@]}"; do wait "$server" 2>/dev/null || true; done
  rm -rf "$folder"
}
trap stop EXIT

# Xvfb picks a display number no other server holds and writes it to the descriptor once it takes
# connections; the read waits for that, or for the end of the pipe when the server fails. It never
# resets: a reset, when the last client leaves, drops a connection made meanwhile, so a test that
# closes its display and opens it again would fail now and then.
resources=""
for ((n = 0; n < count; ++n)); do
  mkfifo "$folder/display$n"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$folder/display$n" 2>"$folder/xvfb$n.log" &
  servers+=($!)
  number=""
  read -r number <"$folder/display$n" || true
  if [[ -z $number ]]; then
    echo "with_displays.sh: Xvfb did not start:" >&2
    cat "$folder/xvfb$n.log" >&2
    exit 1
  fi
  export "VESTREL_DISPLAY_$n=:$number"
  resources+="${resources:+, }{\"id\": \"$n\", \"slots\": 1}"
done
export DISPLAY=$VESTREL_DISPLAY_0
export VESTREL_DISPLAY_RESOURCES="$folder/displays.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"displays": [%s]}]}\n' "$resources" \
  >"$VESTREL_DISPLAY_RESOURCES"

status=0
"$@" || status=$?
exit "$status"
