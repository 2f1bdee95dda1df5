#!/usr/bin/env bash
# The program's accessibility tree as a screen reader reads it: the real
# program in a window under a virtual X server, on a private session bus
# that starts the desktop's accessibility bus and registry when first asked,
# and a client of that service (accessibility_client.py) that finds the
# program's widgets, drags a slider with real X input and presses Tab.
# Exits 77 (a skip) when the service, its client or the X tools are not
# installed (scripts/setup installs them).
#   accessibility_window.sh PROGRAM WORK_FOLDER
set -euo pipefail

program=$1
work=$2
here=$(dirname "$0")
python=/usr/bin/python3

if [ "${3:-}" != "--inside" ]; then
  missing=()
  for tool in Xvfb xdotool dbus-run-session; do
    command -v "$tool" > /dev/null 2>&1 || missing+=("$tool")
  done
  [ -x /usr/libexec/at-spi-bus-launcher ] || missing+=("at-spi-bus-launcher (at-spi2-core)")
  [ -x /usr/libexec/at-spi2-registryd ] || missing+=("at-spi2-registryd (at-spi2-core)")
  if ! "$python" -c 'import pyatspi' > /dev/null 2>&1; then
    missing+=("the Python accessibility client (python3-pyatspi)")
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "accessibility: skipped: not installed: ${missing[*]} (scripts/setup installs them)"
    exit 77
  fi
  rm -rf "$work"
  mkdir -p "$work"
  # shellcheck source=tests/support/xvfb_screenshot.sh
  . "$here/../support/xvfb_screenshot.sh"
  # The session bus of this test alone: the program and the client find the
  # accessibility bus through it, and it ends with the test.
  xvfb_run 1600x1000x24 dbus-run-session -- "$0" "$program" "$work" --inside
  exit
fi

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache"
unset NO_AT_BRIDGE AT_SPI_BUS_ADDRESS
"$program" > "$work/stdout.txt" 2> "$work/stderr.txt" &
pid=$!
# shellcheck disable=SC2317 # called by the trap
stop() { kill -KILL "$pid" 2> /dev/null || true; }
trap stop EXIT

status=0
"$python" "$here/accessibility_client.py" "$pid" || status=$?
if [ "$status" -ne 0 ]; then
  echo "accessibility: the client failed; the program's error output:" >&2
  cat "$work/stderr.txt" >&2
fi
kill -TERM "$pid" 2> /dev/null || true
code=0
wait "$pid" || code=$?
trap - EXIT
if [ "$code" -ne 0 ]; then
  echo "accessibility: SIGTERM ended the program with status $code" >&2
  status=1
fi
exit "$status"
