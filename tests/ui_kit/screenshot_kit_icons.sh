#!/usr/bin/env bash
# Runs the icon contact sheet in a real window under a virtual X server,
# takes a screenshot and checks that every cell of every size in both modes
# shows something (is not one colour). The picture is kept for a person to
# look at.
#   screenshot_icons.sh PROGRAM WORK_FOLDER
set -euo pipefail

program=$1
work=$2

if [ "${3:-}" != "--inside" ]; then
  for tool in xvfb-run import convert; do
    if ! command -v "$tool" > /dev/null 2>&1; then
      echo "icon sheet test: $tool is missing (scripts/setup installs it)" >&2
      exit 1
    fi
  done
  rm -rf "$work"
  mkdir -p "$work"
  exec xvfb-run -a -s "-screen 0 2600x1200x24" "$0" "$program" "$work" --inside
fi

export XDG_CONFIG_HOME="$work/config"
"$program" "$work" &
pid=$!
for _ in $(seq 300); do
  [ -e "$work/ready" ] && break
  sleep 0.1
done
if [ ! -e "$work/ready" ]; then
  echo "icon sheet test: the window did not draw" >&2
  kill "$pid" 2> /dev/null || true
  exit 1
fi
import -window root "$work/icons.png"
touch "$work/done"
wait "$pid"

# The 2440 x 1080 window is centred on the 2600 x 1200 screen; each half
# holds three blocks of 230 cells in rows of 23 (see kit_icon_sheet.cpp).
window_x=80
window_y=60
failed=0
for half in 0 1; do
  y=$((window_y + 10))
  for size in 16 24 48; do
    cell=$((size + 4))
    x=$((window_x + half * 1220 + 12))
    width=$((cell * 23))
    height=$((cell * 10))
    read -r cells flat < <(convert "$work/icons.png" -crop "${width}x${height}+${x}+${y}" +repage \
      -crop "${cell}x${cell}" +repage -colorspace Gray -format "%[fx:standard_deviation]\n" info: |
      awk '{ n++ } $1 == 0 { f++ } END { print n + 0, f + 0 }')
    echo "icon sheet test: mode $half size $size: $cells cells, $flat of one colour"
    if [ "$cells" -ne 230 ] || [ "$flat" -ne 0 ]; then failed=1; fi
    y=$((y + height + 20))
  done
done
exit "$failed"
