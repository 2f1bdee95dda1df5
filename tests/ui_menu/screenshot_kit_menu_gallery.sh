#!/usr/bin/env bash
# Runs the menu gallery in one mode in a real window under a virtual X
# server, takes a screenshot and checks that the open menu and its submenu
# show something (not one colour). The picture is kept for a person to look at.
#   screenshot_kit_menu_gallery.sh PROGRAM WORK_FOLDER dark|light
set -euo pipefail

program=$1
work=$2
mode=$3

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../support/xvfb_screenshot.sh"
xvfb_screenshot "kit menu gallery test" 1600x1000x24 "kit-menu-gallery-$mode.png" "$@"

# The 1280 x 820 window is centred on the 1600 x 1000 screen: the menu hangs
# below the bar at its left edge, the submenu beside it.
failed=0
for region in "menu 200x120+170+140" "submenu 180x60+430+200"; do
  name=${region%% *}
  crop=${region#* }
  dev=$(convert "$work/kit-menu-gallery-$mode.png" -crop "$crop" +repage \
    -colorspace Gray -format "%[fx:standard_deviation]" info:)
  echo "kit menu gallery test ($mode): $name deviation=$dev"
  awk -v v="$dev" 'BEGIN { exit !(v > 0) }' || {
    echo "kit menu gallery test ($mode): the $name is one colour" >&2
    failed=1
  }
done
exit "$failed"
