#!/usr/bin/env bash
# Runs the program's menu gallery with one menu (or the settings sheet) open
# in one mode and language in a real window under a virtual X server, takes
# a screenshot and checks that the open menu or sheet shows something (not
# one colour). The picture is kept for a person to look at.
#   screenshot_shell_menu_gallery.sh PROGRAM WORK_FOLDER dark|light en|zh-CN SHOWN
set -euo pipefail

: "$1"  # the program, run by the screenshot helper
work=$2
mode=$3
language=$4
shown=$5
image="shell-menu-gallery-$shown-$mode-$language.png"

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../support/xvfb_screenshot.sh"
xvfb_screenshot "shell menu gallery test" 1600x1000x24 "$image" "$@"

# The 1280 x 820 window is centred on the 1600 x 1000 screen; menus hang
# below the bar, the sheet sits in the middle.
region="1000x150+165+140"
if [ "$shown" = "settings" ]; then region="400x200+600+350"; fi
dev=$(convert "$work/$image" -crop "$region" +repage -colorspace Gray \
  -format "%[fx:standard_deviation]" info:)
echo "shell menu gallery test ($shown, $mode, $language): deviation=$dev"
awk -v v="$dev" 'BEGIN { exit !(v > 0) }' || {
  echo "shell menu gallery test ($shown, $mode, $language): the region is one colour" >&2
  exit 1
}
