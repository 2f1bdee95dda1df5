#!/usr/bin/env bash
# Runs the kit text gallery in a real window under a virtual X server, takes
# a screenshot and checks that every language's "window.close" caption drew
# something (not one colour). The picture is kept for a person to look at.
#   screenshot_kit_text.sh PROGRAM WORK_FOLDER
set -euo pipefail

work=$2

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../support/xvfb_screenshot.sh"
xvfb_screenshot "kit text test" 1600x1000x24 "kit-text.png" "$@"

# The 1280 x 820 window is centred on the 1600 x 1000 screen; row r's caption
# starts 200 right of the window's left and 40 + 74 r below its top.
failed=0
for row in 0 1 2 3 4 5 6 7 8 9; do
  top=$((90 + 40 + row * 74))
  dev=$(convert "$work/kit-text.png" -crop "240x34+360+$top" +repage \
    -colorspace Gray -format "%[fx:standard_deviation]" info:)
  echo "kit text test: row $row deviation=$dev"
  awk -v v="$dev" 'BEGIN { exit !(v > 0.02) }' || {
    echo "kit text test: row $row shows no caption" >&2
    failed=1
  }
done
exit "$failed"
