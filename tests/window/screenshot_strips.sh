#!/usr/bin/env bash
# Runs the strips program in a real window under a virtual X server, takes a
# screenshot of the whole screen and checks it: the top and bottom strips
# must show something (not one colour), an empty area of the window must be
# one colour. Then it runs the program again and stops it with SIGTERM: the
# window must report a close request, close, and save its GUI memory.
#   screenshot_strips.sh PROGRAM WORK_FOLDER
set -euo pipefail

program=$1
work=$2

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../support/xvfb_screenshot.sh"
xvfb_screenshot "window test" 1600x1000x24 "screen.png" "$@"

# The 1280 x 820 window is centred on the 1600 x 1000 screen.
deviation() {
  convert "$work/screen.png" -crop "$1" +repage -colorspace Gray \
    -format "%[fx:standard_deviation]" info:
}
top=$(deviation 1280x40+160+90)
bottom=$(deviation 1280x40+160+870)
empty=$(deviation 600x300+500+400)
echo "window test: deviation top=$top bottom=$bottom empty=$empty"
failed=0
awk -v v="$top" 'BEGIN { exit !(v > 0) }' || { echo "window test: the top strip is one colour" >&2; failed=1; }
awk -v v="$bottom" 'BEGIN { exit !(v > 0) }' || { echo "window test: the bottom strip is one colour" >&2; failed=1; }
awk -v v="$empty" 'BEGIN { exit !(v == 0) }' || { echo "window test: the empty area is not one colour" >&2; failed=1; }

# A quit signal is a close request; the loop saves before it ends.
rm -f "$work/ready"
"$program" "$work" --until-close &
pid=$!
for _ in $(seq 300); do
  [ -e "$work/ready" ] && break
  sleep 0.1
done
kill -TERM "$pid"
if ! wait "$pid"; then
  echo "window test: the program did not end cleanly after SIGTERM" >&2
  failed=1
fi
if [ ! -e "$work/close-requested" ]; then
  echo "window test: SIGTERM did not reach the frame as a close request" >&2
  failed=1
fi
store="$work/config/veltrane-window-test/storage.json"
if ! grep -q 'kept at close' "$store" 2> /dev/null; then
  echo "window test: the GUI memory was not saved at close ($store)" >&2
  failed=1
fi
exit "$failed"
