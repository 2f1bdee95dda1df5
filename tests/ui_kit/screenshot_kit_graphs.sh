#!/usr/bin/env bash
# Runs the kit gallery's page of graph widgets in one mode in a real window
# under a virtual X server, takes a screenshot and checks that the node
# graph, the routing graph and the piano each show something (not one
# colour). The picture is kept for a person to look at.
#   screenshot_kit_graphs.sh PROGRAM WORK_FOLDER dark|light graphs
set -euo pipefail

work=$2
mode=$3

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../support/xvfb_screenshot.sh"
xvfb_screenshot "kit graphs test" 1600x1000x24 "kit-graphs-$mode.png" "$@"

# The 1280 x 820 window is centred on the 1600 x 1000 screen (160, 90).
xvfb_check_bands "kit graphs test ($mode)" "$work/kit-graphs-$mode.png" << 'BANDS'
node-graph 600x360+20+20
routing-graph 600x160+660+20
piano 1240x140+20+420
BANDS
