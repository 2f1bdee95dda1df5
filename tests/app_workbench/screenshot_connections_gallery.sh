#!/usr/bin/env bash
# Runs the connections gallery in one mode and language in a real window
# under a virtual X server, takes a screenshot and checks that the toolbar,
# the canvas with its module cards and, when shown, the add-module palette
# are not one colour. The picture is kept for a person to look at.
#   screenshot_connections_gallery.sh PROGRAM WORK_FOLDER dark|light en|zh-CN canvas|detail|palette
set -euo pipefail

: "$1"  # the program, run by the screenshot helper
work=$2
mode=$3
language=$4
shown=$5
image="connections-gallery-$shown-$mode-$language.png"

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../support/xvfb_screenshot.sh"
xvfb_screenshot "connections gallery test" 1600x1000x24 "$image" "$@"

# The connections window stands at (40, 40) of the window, 960 x 680.
bands="toolbar 900x24+50+66
canvas 900x400+50+120"
if [ "$shown" = "palette" ]; then bands="$bands
palette 240x300+50+100"; fi
xvfb_check_bands "connections gallery test ($shown, $mode, $language)" "$work/$image" \
  <<< "$bands"
