#!/usr/bin/env bash
# Runs the renderer comparison under a virtual X server of its own with
# Mesa's software OpenGL; the pictures stay in OUTPUT_FOLDER.
#   gl_compare.sh PROGRAM OUTPUT_FOLDER kit|connections dark|light [PAGE]
set -euo pipefail

program=$1
output=$2
shift 2

# shellcheck source=tests/support/xvfb_screenshot.sh
. "$(dirname "$0")/../../support/xvfb_screenshot.sh"
if ! command -v Xvfb > /dev/null 2>&1; then
  echo "gl compare: Xvfb is missing (scripts/setup installs it)" >&2
  exit 1
fi
rm -rf "$output"
mkdir -p "$output"
export XDG_CONFIG_HOME="$output/config"
export LIBGL_ALWAYS_SOFTWARE=1
xvfb_run 1600x1000x24 "$program" "$output" "$@"
