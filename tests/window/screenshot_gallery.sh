#!/usr/bin/env bash
# Runs the gallery program in a real window under a virtual X server, takes a
# screenshot and checks that each half shows shapes (not one colour) and
# that the dark half is darker than the light one. The picture is kept for
# a person to look at.
#   screenshot_gallery.sh PROGRAM WORK_FOLDER
set -euo pipefail

program=$1
work=$2

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../support/xvfb_screenshot.sh"
xvfb_screenshot "gallery test" 1600x1000x24 "gallery.png" "$@"

# The 1280 x 820 window is centred on the 1600 x 1000 screen.
measure() {
  convert "$work/gallery.png" -crop "$1" +repage -colorspace Gray -format "%[fx:$2]" info:
}
dark_dev=$(measure 640x820+160+90 standard_deviation)
light_dev=$(measure 640x820+800+90 standard_deviation)
dark_mean=$(measure 640x820+160+90 mean)
light_mean=$(measure 640x820+800+90 mean)
echo "gallery test: dark deviation=$dark_dev mean=$dark_mean; light deviation=$light_dev mean=$light_mean"
failed=0
awk -v v="$dark_dev" 'BEGIN { exit !(v > 0) }' || { echo "gallery test: the dark half is one colour" >&2; failed=1; }
awk -v v="$light_dev" 'BEGIN { exit !(v > 0) }' || { echo "gallery test: the light half is one colour" >&2; failed=1; }
awk -v d="$dark_mean" -v l="$light_mean" 'BEGIN { exit !(l - d > 0.3) }' || { echo "gallery test: the dark half is not darker" >&2; failed=1; }
exit "$failed"
