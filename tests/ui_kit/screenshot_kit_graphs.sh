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
failed=0
while read -r name geometry; do
  size=${geometry%%+*}
  offset=${geometry#*+}
  left=$((160 + ${offset%%+*}))
  top=$((90 + ${offset#*+}))
  dev=$(convert "$work/kit-graphs-$mode.png" -crop "${size}+${left}+${top}" +repage \
    -colorspace Gray -format "%[fx:standard_deviation]" info:)
  echo "kit graphs test ($mode): $name deviation=$dev"
  awk -v v="$dev" 'BEGIN { exit !(v > 0.01) }' || {
    echo "kit graphs test ($mode): $name is one colour" >&2
    failed=1
  }
done << 'BANDS'
node-graph 600x360+20+20
routing-graph 600x160+660+20
piano 1240x140+20+420
BANDS
exit "$failed"
