#!/usr/bin/env bash
# Runs one of the kit gallery's dialog pages (the title bar, status strip and
# toasts under a modal dialog, a sheet or the about dialog) in one mode in a
# real window under a virtual X server, takes a screenshot and checks that
# each part shows something (not one colour). The picture is kept for a
# person to look at.
#   screenshot_kit_dialogs.sh PROGRAM WORK_FOLDER dark|light modal|sheet|about
set -euo pipefail

work=$2
mode=$3
dialog=$4

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../support/xvfb_screenshot.sh"
xvfb_screenshot "kit $dialog test" 1600x1000x24 "kit-$dialog-$mode.png" "$@"

# The 1280 x 820 window is centred on the 1600 x 1000 screen (160, 90).
# Parts, as "name width x height + left + top" inside the window.
xvfb_check_bands "kit $dialog test ($mode)" "$work/kit-$dialog-$mode.png" << 'PARTS'
title-bar 1280x44+0+0
window-controls 80x44+1190+0
status-strip 1280x29+0+791
toasts 340x150+924+54
dialog 400x200+440+310
PARTS
