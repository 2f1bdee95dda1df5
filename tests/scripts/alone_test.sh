#!/usr/bin/env bash
# Runs scripts/alone of the checkout at $1 in a scratch repository under $2:
# two test sources in one unity batch that use one test header, one including
# it and one that relies on the batch's precompiled header for it, and a
# library source compiled on its own.
set -euo pipefail

source_root="$1"
scratch="$2"
rm -rf "${scratch}"
mkdir -p "${scratch}/scripts" "${scratch}/core" "${scratch}/tests" "${scratch}/build"
cp "${source_root}/scripts/alone" "${scratch}/scripts/alone"
compiler="${CXX:-c++}"

cat > "${scratch}/tests/helper.hpp" << 'HEADER'
#pragma once
int helper();
HEADER
cat > "${scratch}/tests/including_test.cpp" << 'SOURCE'
#include "tests/helper.hpp"
int including() { return helper(); }
SOURCE
cat > "${scratch}/tests/lacking_test.cpp" << 'SOURCE'
int lacking() { return helper(); }
SOURCE
cat > "${scratch}/core/library.cpp" << 'SOURCE'
int library() { return 1; }
SOURCE
mkdir -p "${scratch}/build/vt_unity"
printf '#include "tests/including_test.cpp"\n#include "tests/lacking_test.cpp"\n' \
  > "${scratch}/build/vt_unity/unity_0.cxx"
echo '#include "tests/helper.hpp"' > "${scratch}/build/cmake_pch.hxx"
python3 - "${scratch}" "${compiler}" << 'DATABASE'
import json, os, sys
root, compiler = sys.argv[1:3]
build = os.path.join(root, "build")
batch = os.path.join(build, "vt_unity", "unity_0.cxx")
library = os.path.join(root, "core", "library.cpp")
entries = [
    {"directory": build, "file": batch,
     "command": f"{compiler} -std=c++20 -I{root} -Winvalid-pch -include {build}/cmake_pch.hxx "
                f"-o x.o -c {batch}"},
    {"directory": build, "file": library,
     "command": f"{compiler} -std=c++20 -I{root} -o y.o -c {library}"},
]
json.dump(entries, open(os.path.join(build, "compile_commands.json"), "w"))
DATABASE
export VT_ALONE_RECORD="${scratch}/record"
git -C "${scratch}" init -q
git -C "${scratch}" -c user.name=test -c user.email=test@localhost add scripts core tests
git -C "${scratch}" -c user.name=test -c user.email=test@localhost commit -q -m first
commit() {
  git -C "${scratch}" -c user.name=test -c user.email=test@localhost commit -q -am "$1"
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# run NAME EXPECTED_STATUS ARGS...: runs the script, output in $out.
run() {
  local name=$1 expected=$2 status=0
  shift 2
  out="$("${scratch}/scripts/alone" "$@" 2>&1)" || status=$?
  [[ ${status} -eq ${expected} ]] || fail "${name}: exit ${status}, not ${expected}: ${out}"
}

# Every source, the batch taken apart and without its precompiled header: only
# the one lacking its include fails, named with its error.
run "all" 1 --all --jobs 2
grep -q "alone: tests/lacking_test.cpp does not compile on its own:" <<< "${out}" ||
  fail "all: the lacking source is not named: ${out}"
grep -q "helper" <<< "${out}" || fail "all: the error is not shown: ${out}"
! grep -q "including_test\|library" <<< "${out}" || fail "all: a good source is named: ${out}"
[[ ! -e "${VT_ALONE_RECORD}" ]] || fail "all: a failed run was recorded"
run "all listed" 0 --all --list
[[ "$(sort <<< "${out}")" == $'alone: 3 sources to compile on their own\ncore/library.cpp\ntests/including_test.cpp\ntests/lacking_test.cpp' ]] ||
  fail "all listed: ${out}"

# A changed test header chooses the sources that include it.
echo "// The one helper." >> "${scratch}/tests/helper.hpp"
commit header
run "changed header listed" 0 --since HEAD~1 --list
[[ "${out}" == $'alone: 1 sources to compile on their own\ntests/including_test.cpp' ]] ||
  fail "changed header listed: ${out}"
run "changed header" 0 --since HEAD~1
grep -q "alone: every chosen source compiles on its own" <<< "${out}" ||
  fail "changed header: ${out}"

# A changed source that needs its batch-mate fails alone.
echo "// Uses the helper." >> "${scratch}/tests/lacking_test.cpp"
commit source
run "changed source" 1 --since HEAD~1
grep -q "alone: tests/lacking_test.cpp does not compile on its own:" <<< "${out}" ||
  fail "changed source: ${out}"

# Without a choice: every source while no run has passed on this machine; a
# pass records HEAD, and the next run takes only what changed since.
run "unrecorded" 1
grep -q "alone: no passing run recorded on this machine; every source is compiled" <<< "${out}" ||
  fail "unrecorded: ${out}"
sed -i '1i #include "tests/helper.hpp"' "${scratch}/tests/lacking_test.cpp"
commit mended
run "recorded" 0
[[ "$(cat "${VT_ALONE_RECORD}")" == "$(git -C "${scratch}" rev-parse HEAD)" ]] ||
  fail "recorded: HEAD was not recorded: ${out}"
echo "int other() { return 2; }" >> "${scratch}/core/library.cpp"
commit library
run "since the record" 0 --list
[[ "${out}" == $'alone: 1 sources to compile on their own\ncore/library.cpp' ]] ||
  fail "since the record: ${out}"

# Nothing changed; no database; an unknown option.
run "nothing changed" 0 --since HEAD
grep -q "alone: no source or header changed since HEAD" <<< "${out}" || fail "nothing changed: ${out}"
run "no database" 2 --all --build "${scratch}/missing"
grep -q "alone: no ${scratch}/missing/compile_commands.json; configure the build folder first" <<< "${out}" ||
  fail "no database: ${out}"
run "unknown option" 2 --every
grep -q "usage: scripts/alone" <<< "${out}" || fail "unknown option: ${out}"

if [[ ${failures} -ne 0 ]]; then
  echo "${failures} failure(s)" >&2
  exit 1
fi
echo "alone: all cases pass"
