#!/usr/bin/env bash
# The program in a real window under a virtual X server, with its own
# temporary XDG folders: within 30 s a 1440 x 900 window named "Veltrane"
# shows, its title and status strips are not one colour, SIGTERM ends it with
# status 0, and the store then holds the first save of the preferences.
# With VT_WINDOW_UNUSABLE_STORE=1 the program starts on an unusable store
# beside one moved aside by an earlier start and a temporary file a killed
# save left: the earlier moved-aside store is kept, the new one goes beside
# it under a counted name, and the leftover is removed.
#   window_program.sh PROGRAM WORK_FOLDER
set -euo pipefail

program=$1
work=$2

if [ "${3:-}" != "--inside" ]; then
  for tool in Xvfb xwininfo import convert python3; do
    if ! command -v "$tool" > /dev/null 2>&1; then
      echo "program window: $tool is missing (scripts/setup installs it)" >&2
      exit 1
    fi
  done
  rm -rf "$work"
  mkdir -p "$work"
  # shellcheck source=tests/support/xvfb_screenshot.sh
  . "$(dirname "$0")/../support/xvfb_screenshot.sh"
  xvfb_run 1600x1000x24 "$0" "$program" "$work" --inside
  exit
fi

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache"
store_folder="$work/config/Veltrane"
if [ "${VT_WINDOW_UNUSABLE_STORE:-0}" = 1 ]; then
  mkdir -p "$store_folder"
  printf '["an older unusable store"]' > "$store_folder/storage.json.unreadable"
  printf '{"veltrane.preferences.v1": ' > "$store_folder/storage.json"
  printf 'partial' > "$store_folder/.tmpbRTN1I"
  touch -d '2 hours ago' "$store_folder/.tmpbRTN1I"
fi
"$program" > "$work/stdout.txt" 2> "$work/stderr.txt" &
pid=$!
# shellcheck disable=SC2317 # called by the trap
stop() { kill -KILL "$pid" 2> /dev/null || true; }
trap stop EXIT

# A line of the tree: 0x... "Veltrane": ("class" "class")  1440x900+X+Y  +X+Y
geometry=""
for _ in $(seq 300); do
  geometry=$(xwininfo -root -tree | grep -F '"Veltrane":' |
    grep -oE '1440x900\+[0-9-]+\+[0-9-]+ +\+[0-9-]+\+[0-9-]+' | head -n 1 || true)
  [ -n "$geometry" ] && break
  sleep 0.1
done
if [ -z "$geometry" ]; then
  echo "program window: no 1440 x 900 window named Veltrane within 30 s" >&2
  xwininfo -root -tree >&2 || true
  cat "$work/stderr.txt" >&2
  exit 1
fi
read -r x y <<< "$(echo "$geometry" | awk '{ split($2, p, "+"); print p[2], p[3] }')"
echo "program window: shown at $x,$y"

deviation() {
  convert "$work/screen.png" -crop "$1" +repage -colorspace Gray \
    -format "%[fx:standard_deviation]" info:
}
# Look at the strips once it has drawn a few frames; on a loaded machine the
# first frames may come late, so it looks again for up to 30 s.
for _ in $(seq 15); do
  sleep 2
  import -window root "$work/screen.png"
  title=$(deviation "1440x44+${x}+${y}")
  status=$(deviation "1440x29+${x}+$((y + 900 - 29))")
  if awk -v t="$title" -v s="$status" 'BEGIN { exit !(t > 0 && s > 0) }'; then
    break
  fi
done
echo "program window: deviation title=$title status=$status"
failed=0
awk -v v="$title" 'BEGIN { exit !(v > 0) }' || { echo "program window: the title bar is one colour" >&2; failed=1; }
awk -v v="$status" 'BEGIN { exit !(v > 0) }' || { echo "program window: the status bar is one colour" >&2; failed=1; }

kill -TERM "$pid"
code=0
wait "$pid" || code=$?
trap - EXIT
if [ "$code" -ne 0 ]; then
  echo "program window: SIGTERM ended the program with status $code" >&2
  cat "$work/stderr.txt" >&2
  failed=1
fi
store="$work/config/Veltrane/storage.json"
saved=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["veltrane.preferences.v1"])' \
  "$store" 2> /dev/null || true)
if [ "$saved" != '{"version":1,"appearance":"dark","language":"en"}' ]; then
  echo "program window: the store holds '$saved' as the preferences ($store)" >&2
  failed=1
fi
if [ "${VT_WINDOW_UNUSABLE_STORE:-0}" = 1 ]; then
  if [ "$(cat "$store_folder/storage.json.unreadable")" != '["an older unusable store"]' ]; then
    echo "program window: the earlier moved-aside store was not kept" >&2
    failed=1
  fi
  if [ "$(cat "$store_folder/storage.json.unreadable.1" 2> /dev/null)" != \
    '{"veltrane.preferences.v1": ' ]; then
    echo "program window: the unusable store is not beside it as storage.json.unreadable.1" >&2
    failed=1
  fi
  if [ -e "$store_folder/.tmpbRTN1I" ]; then
    echo "program window: the temporary file of a killed save is still there" >&2
    failed=1
  fi
  ls -A "$store_folder"
fi
exit "$failed"
