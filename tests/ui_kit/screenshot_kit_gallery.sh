#!/usr/bin/env bash
# Runs the kit gallery in one mode in a real window under a virtual X
# server, takes a screenshot and checks that each row of surfaces shows
# something (not one colour). The picture is kept for a person to look at.
#   screenshot_kit_gallery.sh PROGRAM WORK_FOLDER dark|light
set -euo pipefail

program=$1
work=$2
mode=$3

if [ "${4:-}" != "--inside" ]; then
  for tool in xvfb-run import convert; do
    if ! command -v "$tool" > /dev/null 2>&1; then
      echo "kit gallery test: $tool is missing (scripts/setup installs it)" >&2
      exit 1
    fi
  done
  rm -rf "$work"
  mkdir -p "$work"
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$program" "$work" "$mode" --inside
fi

export XDG_CONFIG_HOME="$work/config"
"$program" "$work" "$mode" &
pid=$!
for _ in $(seq 300); do
  [ -e "$work/ready" ] && break
  sleep 0.1
done
if [ ! -e "$work/ready" ]; then
  echo "kit gallery test: the window did not draw" >&2
  kill "$pid" 2> /dev/null || true
  exit 1
fi
import -window root "$work/kit-gallery-$mode.png"
touch "$work/done"
wait "$pid"

# The 1280 x 820 window is centred on the 1600 x 1000 screen; each accent's
# row of cards is 90 high, 170 apart, starting 100 below the window's top.
failed=0
for row in 0 1 2 3; do
  top=$((90 + 100 + row * 170))
  dev=$(convert "$work/kit-gallery-$mode.png" -crop "1000x90+200+$top" +repage \
    -colorspace Gray -format "%[fx:standard_deviation]" info:)
  echo "kit gallery test ($mode): row $row deviation=$dev"
  awk -v v="$dev" 'BEGIN { exit !(v > 0) }' || {
    echo "kit gallery test ($mode): row $row is one colour" >&2
    failed=1
  }
done
exit "$failed"
