#!/usr/bin/env bash
# Runs the icon contact sheet in a real window under a virtual X server,
# takes a screenshot and checks that every cell of every size in both modes
# shows something (is not one colour). The picture is kept for a person to
# look at.
#   screenshot_icons.sh PROGRAM WORK_FOLDER
set -euo pipefail

program=$1
work=$2

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../support/xvfb_screenshot.sh"
xvfb_screenshot "icon sheet test" 2600x1200x24 "icons.png" "$@"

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
