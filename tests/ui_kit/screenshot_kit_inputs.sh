#!/usr/bin/env bash
# Runs the kit gallery's page of input controls in one mode in a real window
# under a virtual X server, with the first select open, takes a screenshot
# and checks that each band of controls shows something (not one colour).
# The picture is kept for a person to look at.
#   screenshot_kit_inputs.sh PROGRAM WORK_FOLDER dark|light inputs
set -euo pipefail

work=$2
mode=$3

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../support/xvfb_screenshot.sh"
xvfb_screenshot "kit inputs test" 1600x1000x24 "kit-inputs-$mode.png" "$@"

# The 1280 x 820 window is centred on the 1600 x 1000 screen (160, 90).
# Bands, as "name width x height + left + top" inside the window: the open
# select's list, then the enabled and the disabled column of fields.
xvfb_check_bands "kit inputs test ($mode)" "$work/kit-inputs-$mode.png" << 'BANDS'
open-select 220x200+20+60
enabled-fields 260x340+300+20
disabled-fields 260x340+920+20
split-panes 320x160+300+410
BANDS
