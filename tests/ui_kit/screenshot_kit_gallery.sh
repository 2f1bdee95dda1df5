#!/usr/bin/env bash
# Runs the kit gallery in one mode in a real window under a virtual X
# server, takes a screenshot and checks that each row of surfaces shows
# something (not one colour). The picture is kept for a person to look at.
#   screenshot_kit_gallery.sh PROGRAM WORK_FOLDER dark|light
set -euo pipefail

program=$1
work=$2
mode=$3

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../support/xvfb_screenshot.sh"
xvfb_screenshot "kit gallery test" 1600x1000x24 "kit-gallery-$mode.png" "$@"

# The 1280 x 820 window is centred on the 1600 x 1000 screen; each accent's
# row of cards is 90 high, 170 apart, starting 100 below the window's top.
failed=0
for row in 0 1 2 3; do
  top=$((90 + 100 + row * 170))
  dev=$(convert "$work/kit-gallery-$mode.png" -crop "1000x90+200+$top" +repage \
    -colorspace Gray -format "%[fx:standard_deviation]" info:)
  echo "kit gallery test ($mode): row $row deviation=$dev"
  awk -v v="$dev" 'BEGIN { exit !(v > 0) }' || {
    echo "kit gallery test ($mode): row $row is one colour" >&2
    failed=1
  }
done
exit "$failed"
