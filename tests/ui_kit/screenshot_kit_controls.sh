#!/usr/bin/env bash
# Runs the kit gallery's page of controls in one mode in a real window under
# a virtual X server, takes a screenshot and checks that each band of
# controls shows something (not one colour). The picture is kept for a
# person to look at.
#   screenshot_kit_controls.sh PROGRAM WORK_FOLDER dark|light controls
set -euo pipefail

work=$2
mode=$3

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../support/xvfb_screenshot.sh"
xvfb_screenshot "kit controls test" 1600x1000x24 "kit-controls-$mode.png" "$@"

# The 1280 x 820 window is centred on the 1600 x 1000 screen (160, 90).
# Bands, as "name width x height + left + top" inside the window: the five
# button rows, the icon buttons, toggles, palette rows, progress bars and
# callouts.
xvfb_check_bands "kit controls test ($mode)" "$work/kit-controls-$mode.png" << 'BANDS'
primary 1200x30+20+20
secondary 1200x30+20+60
ghost 1200x30+20+100
danger-soft 1200x30+20+140
danger 1200x30+20+180
icon-buttons 1200x34+20+232
toggles 700x34+20+282
palette 300x110+20+330
progress 280x200+340+330
callouts 600x300+660+330
BANDS
