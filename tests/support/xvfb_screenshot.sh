# Sourced by the screenshot tests: runs a test program in a real window under
# a virtual X server and takes a picture of the whole screen.
#
# xvfb_progress PID
# Prints how long the threads of PID have run and waited for a CPU (the
# kernel's run-queue figures, in nanoseconds): a figure that stops changing
# belongs to a process that neither runs nor is held up by a loaded machine.
# Where the kernel keeps no such figures it prints nothing, which never
# changes.
xvfb_progress() {
  cat /proc/"$1"/task/*/schedstat 2> /dev/null | awk '{ sum += $1 + $2 } END { print sum }'
}
#
# xvfb_wait_for PID CONDITION...
# Polls CONDITION every 50 ms until it holds while PID runs: as long as a
# loaded machine makes it take, and given up after 60 s in which PID neither
# ran nor waited for a CPU (a hang). Fails when it did not come.
xvfb_wait_for() {
  local pid=$1
  shift
  local last="" now quiet=0
  until "$@"; do
    kill -0 "$pid" 2> /dev/null || { "$@"; return; }
    now=$(xvfb_progress "$pid")
    if [ "$now" != "$last" ]; then
      last=$now
      quiet=0
    else
      quiet=$((quiet + 1))
      [ "$quiet" -lt 1200 ] || return 1
    fi
    sleep 0.05
  done
}
#
# xvfb_run SCREEN COMMAND...
# Runs COMMAND with DISPLAY naming a virtual X server of its own, which the
# server picks itself and reports (-displayfd): many tests start servers at
# once, and choosing a free number before starting one races with them.
# Ends the server afterwards and returns COMMAND's status.
xvfb_run() {
  local screen=$1
  shift
  local report display server status=0
  report=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3> "$report" 2> "$report.log" &
  server=$!
  xvfb_wait_for "$server" test -s "$report" || true
  display=$(head -n 1 "$report")
  if [ -z "$display" ]; then
    echo "the virtual X server did not start:" >&2
    cat "$report.log" >&2
    kill "$server" 2> /dev/null || true
    rm -f "$report" "$report.log"
    return 1
  fi
  DISPLAY=":$display" "$@" || status=$?
  kill "$server" 2> /dev/null || true
  wait "$server" 2> /dev/null || true
  rm -f "$report" "$report.log"
  return "$status"
}
#
# xvfb_screenshot LABEL SCREEN IMAGE PROGRAM WORK [ARGS...]
# Outside the virtual server it checks the tools, empties WORK and runs the
# calling script again inside xvfb_run (with "--inside" after its arguments).
# Inside, it starts PROGRAM WORK ARGS..., waits for WORK/ready, saves the
# screen as WORK/IMAGE, touches WORK/done and waits for the program to end.
# XDG_CONFIG_HOME is WORK/config from then on.
xvfb_screenshot() {
  local label=$1 screen=$2 image=$3
  shift 3
  local program=$1 work=$2
  if [ "${!#}" != "--inside" ]; then
    local tool
    for tool in Xvfb import convert; do
      if ! command -v "$tool" > /dev/null 2>&1; then
        echo "$label: $tool is missing (scripts/setup installs it)" >&2
        exit 1
      fi
    done
    rm -rf "$work"
    mkdir -p "$work"
    xvfb_run "$screen" "$0" "$@" --inside
    exit
  fi
  set -- "${@:3:$#-3}"
  export XDG_CONFIG_HOME="$work/config"
  "$program" "$work" "$@" &
  local pid=$!
  xvfb_wait_for "$pid" test -e "$work/ready" || true
  if [ ! -e "$work/ready" ]; then
    echo "$label: the window did not draw" >&2
    kill "$pid" 2> /dev/null || true
    exit 1
  fi
  import -window root "$work/$image"
  touch "$work/done"
  wait "$pid"
}

# xvfb_check_bands LABEL IMAGE
# Reads "name WIDTHxHEIGHT+LEFT+TOP" lines from standard input, each a band
# inside the 1280 x 820 window centred on the 1600 x 1000 screen (at 160,
# 90), and fails when any band of IMAGE is one colour (its grey standard
# deviation at most 0.01). Prints each band's deviation.
xvfb_check_bands() {
  local label=$1 image=$2
  local failed=0 name geometry size offset left top dev
  while read -r name geometry; do
    size=${geometry%%+*}
    offset=${geometry#*+}
    left=$((160 + ${offset%%+*}))
    top=$((90 + ${offset#*+}))
    dev=$(convert "$image" -crop "${size}+${left}+${top}" +repage \
      -colorspace Gray -format "%[fx:standard_deviation]" info:)
    echo "$label: $name deviation=$dev"
    awk -v v="$dev" 'BEGIN { exit !(v > 0.01) }' || {
      echo "$label: $name is one colour" >&2
      failed=1
    }
  done
  return "$failed"
}
