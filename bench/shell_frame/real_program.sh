#!/usr/bin/env bash
# The real program's window thread under a virtual X server at 1440 x 900
# (software OpenGL there): its share of a core and the frames it draws a
# second before a note, with Z held, and after the note's tail has died
# away, from the kernel's tick counts of the thread and the window probe's
# frame dump, and the whole program's share beside it. The probe is the program with that dump added; the run fails
# when the held note drew no frames or never sounded.
#   real_program.sh [PROBE] [SECONDS]
#   PROBE    the window probe (default: build/tests/support/real_window/veltrane_window_probe)
#   SECONDS  how long Z is watched (default 10)
# Needs Xvfb and xdotool (scripts/setup installs both).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
probe="${1:-${root}/build/tests/support/real_window/veltrane_window_probe}"
watched="${2:-10}"
say() { echo "real_program: $*" >&2; }
[[ -x "${probe}" ]] || { say "no window probe at ${probe} (build veltrane_window_probe)"; exit 2; }
for tool in Xvfb xdotool bc; do
  command -v "${tool}" > /dev/null || { say "${tool} is missing (scripts/setup)"; exit 2; }
done

# The probe rewrites its frame dump after every frame, which the program
# itself never does: on a memory file system where there is one, so the
# file system's journal does not weigh on the window thread measured.
scratch="${TMPDIR:-/tmp}"
[[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]] && scratch=/dev/shm
folder="$(mktemp -d "${scratch}/veltrane-real-program.XXXXXX")"
server=""
program=""
finish() {
  if [[ -n "${program}" ]]; then kill "${program}" 2> /dev/null || true; fi
  if [[ -n "${server}" ]]; then kill "${server}" 2> /dev/null || true; fi
  wait 2> /dev/null || true
  rm -rf "${folder}"
}
trap finish EXIT
mkdir -p "${folder}"/{config,data,state,cache}

# The server picks a free display and writes its number to descriptor 3.
exec 3> "${folder}/display"
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp > "${folder}/xvfb.txt" 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 100); do [[ -s "${folder}/display" ]] && break; sleep 0.1; done
[[ -s "${folder}/display" ]] || { say "the X server did not start"; exit 1; }
display=":$(head -n1 "${folder}/display")"

DISPLAY="${display}" XDG_CONFIG_HOME="${folder}/config" XDG_DATA_HOME="${folder}/data" \
  XDG_STATE_HOME="${folder}/state" XDG_CACHE_HOME="${folder}/cache" \
  "${probe}" --frame-dump "${folder}/dump.txt" > "${folder}/program.txt" 2>&1 &
program=$!
window=""
for _ in $(seq 120); do
  window="$(DISPLAY="${display}" xdotool search --name Veltrane 2> /dev/null | head -n1 || true)"
  [[ -n "${window}" && -s "${folder}/dump.txt" ]] && break
  sleep 0.5
done
[[ -n "${window}" ]] || { say "no window showed (see the probe's output)"; exit 1; }
DISPLAY="${display}" xdotool windowfocus "${window}"

hz="$(getconf CLK_TCK)"
ticks() { awk '{print $14 + $15}' "/proc/${program}/task/${program}/stat"; }
# The whole program: every thread, the renderer's own among them.
all_ticks() { awk '{print $14 + $15}' "/proc/${program}/stat"; }
frame() { awk '$1 == "frame" {print $2}' "${folder}/dump.txt" 2> /dev/null || echo 0; }
now() { date +%s.%N; }
# One watch: the thread's share of a core and the frames a second over it.
measure() {
  local name="$1" seconds="$2" t0 f0 s0 t1 f1 s1
  local p0 p1
  t0="$(ticks)"; p0="$(all_ticks)"; f0="$(frame)"; s0="$(now)"
  sleep "${seconds}"
  t1="$(ticks)"; p1="$(all_ticks)"; f1="$(frame)"; s1="$(now)"
  local elapsed share whole rate per_frame
  elapsed="$(echo "${s1} - ${s0}" | bc -l)"
  share="$(echo "scale=1; (${t1} - ${t0}) * 100 / ${hz} / ${elapsed}" | bc -l)"
  whole="$(echo "scale=1; (${p1} - ${p0}) * 100 / ${hz} / ${elapsed}" | bc -l)"
  rate="$(echo "scale=1; (${f1} - ${f0}) / ${elapsed}" | bc -l)"
  per_frame="-"
  if ((f1 > f0)); then
    per_frame="$(echo "scale=2; (${t1} - ${t0}) * 1000 / ${hz} / (${f1} - ${f0})" | bc -l)"
  fi
  echo "${name}: window thread ${share} % of a core, ${rate} frames a second ($((f1 - f0)) frames in ${elapsed%???????} s), ${per_frame} ms of the thread a frame; the whole program ${whole} % of a core"
  last_frames=$((f1 - f0))
}

sleep 2
measure "before a note" 3
DISPLAY="${display}" xdotool keydown z
sleep 1
measure "Z held" "${watched}"
held_frames=${last_frames}
sounded="no"
grep -q '^sounding' "${folder}/dump.txt" && sounded="yes"
DISPLAY="${display}" xdotool keyup z
sleep 8
measure "after the tail" 3
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
((held_frames > 0)) || { say "the held note drew no frames"; exit 1; }
[[ "${sounded}" == "yes" ]] || { say "the held note never sounded"; exit 1; }
