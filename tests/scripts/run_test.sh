#!/usr/bin/env bash
# Runs scripts/run of the checkout at $1 in a scratch checkout under $2 that
# holds a one-file program in place of veltrane, and a set-up
# script that only records that it ran.
set -euo pipefail

source_root="$1"
# The scratch checkout builds in its own build/.
unset VT_BUILD_DIR
scratch="$2"
rm -rf "${scratch}"
mkdir -p "${scratch}/scripts" "${scratch}/app/program"
cp "${source_root}/scripts/run" "${scratch}/scripts/run"
cp "${source_root}/CMakePresets.json" "${scratch}/CMakePresets.json"
# A display for the program to open its window on (the one-file program
# opens none); one case below takes it away.
export DISPLAY=:vt-run-test
unset WAYLAND_DISPLAY
cat > "${scratch}/scripts/setup" << 'SETUP'
#!/usr/bin/env bash
touch "$(dirname "$0")/../setup-ran"
SETUP
chmod +x "${scratch}/scripts/setup" "${scratch}/scripts/run"
# The cache variable is CMake's, expanded by CMake.
# shellcheck disable=SC2016
good_lists='cmake_minimum_required(VERSION 3.18)
project(scratch CXX)
add_executable(veltrane app/program/main.cpp)
set_target_properties(veltrane PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app/program)'
echo "${good_lists}" > "${scratch}/CMakeLists.txt"
cat > "${scratch}/app/program/main.cpp" << 'PROGRAM'
#include <cstdio>
int main(int argc, char** argv) {
  std::printf("veltrane:");
  for (int i = 1; i < argc; ++i) std::printf(" %s", argv[i]);
  std::printf("\n");
  return 7;
}
PROGRAM

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Runs scripts/run with stdin and stdout away from any terminal; sets
# `status`, `out` and `err`.
run() {
  set +e
  "${scratch}/scripts/run" "$@" > "${scratch}/out" 2> "${scratch}/err" < /dev/null
  status=$?
  set -e
  out="$(cat "${scratch}/out")"
  err="$(cat "${scratch}/err")"
}

expect_contains() { # text needle what
  if [[ "$1" != *"$2"* ]]; then fail "$3: expected '$2' in:"$'\n'"$1"; fi
}

# A fresh checkout: set-up runs, build/ is configured and built, the
# arguments reach the program and its status comes back.
run --open "sound one.kzpreset"
[[ -f "${scratch}/setup-ran" ]] || fail "fresh: scripts/setup did not run"
[[ ${status} -eq 7 ]] || fail "fresh: status ${status}, not the program's 7; ${err}"
[[ "${out}" == "veltrane: --open sound one.kzpreset" ]] || fail "fresh: output '${out}'"
expect_contains "${err}" "configuring" "fresh"

if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "${scratch}/build/CMakeCache.txt" ||
  ! grep -q '^VT_TEST_UNINSTRUMENTED:[A-Z]*=ON$' "${scratch}/build/CMakeCache.txt"; then
  fail "fresh: build/ is not configured with the preset scripts/test uses"
fi

# Nothing to do: nothing but the program's own output.
run again
[[ ${status} -eq 7 && "${out}" == "veltrane: again" && -z "${err}" ]] ||
  fail "up to date: status ${status}, output '${out}', errors '${err}'"

# A configure that fails says so and leaves a half-made build/; the next run
# configures it again instead of failing on it forever.
echo 'message(FATAL_ERROR "deliberately broken configuration")' > "${scratch}/CMakeLists.txt"
rm -rf "${scratch}/build"
run
[[ ${status} -ne 0 ]] || fail "broken configure: status 0"
expect_contains "${err}" "deliberately broken configuration" "broken configure"
expect_contains "${err}" "scripts/run: failed: cmake -S" "broken configure"
[[ -f "${scratch}/build/CMakeCache.txt" && ! -f "${scratch}/build/build.ninja" ]] ||
  fail "broken configure: expected a cache without a build file"
echo "${good_lists}" > "${scratch}/CMakeLists.txt"
run mended
[[ ${status} -eq 7 && "${out}" == "veltrane: mended" ]] ||
  fail "recovery: status ${status}, output '${out}'; ${err}"
expect_contains "${err}" "incomplete configuration" "recovery"

# A compile error shows the compiler's line and the command that failed.
sed -i 's/return 7;/return seven;/' "${scratch}/app/program/main.cpp"
run
[[ ${status} -eq 1 && -z "${out}" ]] || fail "compile error: status ${status}, output '${out}'"
expect_contains "${err}" "main.cpp:6:" "compile error"
expect_contains "${err}" "seven" "compile error"
expect_contains "${err}" "scripts/run: failed: cmake --build" "compile error"

sed -i 's/return seven;/return 7;/' "${scratch}/app/program/main.cpp"

# Without a display the program's failure ends with the cause in plain words.
set +e
env -u DISPLAY "${scratch}/scripts/run" headless > "${scratch}/out" 2> "${scratch}/err" < /dev/null
status=$?
set -e
[[ ${status} -eq 7 && "$(cat "${scratch}/out")" == "veltrane: headless" ]] ||
  fail "no display: status ${status}, output '$(cat "${scratch}/out")'"
[[ "$(tail -n 1 "${scratch}/err")" == "scripts/run: no display: neither DISPLAY nor WAYLAND_DISPLAY"* ]] ||
  fail "no display: last line '$(tail -n 1 "${scratch}/err")'"

# Installing packages shows one line of its own, not the package manager's.
printf '#!/usr/bin/env bash\necho "setup: installing cmake ninja-build g++"\necho "Unpacking cmake ..."\n' \
  > "${scratch}/scripts/setup"
run installed
[[ ${status} -eq 7 ]] || fail "installing: status ${status}; ${err}"
expect_contains "${err}" "scripts/run: installing 3 Debian packages the build needs" "installing"
[[ "${err}" != *"Unpacking"* ]] || fail "installing: the package manager's output is shown: ${err}"

# A set-up that fails stops the run before any build.
printf '#!/usr/bin/env bash\necho "setup: installing cmake"\necho "E: no packages today" >&2\nexit 1\n' \
  > "${scratch}/scripts/setup"
run
[[ ${status} -eq 1 ]] || fail "failed set-up: status ${status}"
expect_contains "${err}" "E: no packages today" "failed set-up"
expect_contains "${err}" "scripts/run: failed: ${scratch}/scripts/setup" "failed set-up"

if [[ ${failures} -eq 0 ]]; then rm -rf "${scratch}"; fi
exit $((failures > 0))
