#!/usr/bin/env bash
# Runs scripts/uncalled of the checkout at $1 in a scratch repository under $2
# whose headers declare functions called from code, from tests only, through
# a qualified call at the start of a statement, through a pointer, and not at
# all (named only in comments, strings and their own definitions).
set -euo pipefail

source_root="$1"
scratch="$2"
rm -rf "${scratch}"
mkdir -p "${scratch}/scripts" "${scratch}/core/lib" "${scratch}/app" "${scratch}/tests"
cp "${source_root}/scripts/uncalled" "${scratch}/scripts/uncalled"

cat > "${scratch}/core/lib/api.hpp" << 'HEADER'
#pragma once
namespace lib {
int used_by_code(int x);
int used_by_tests(int x);
int called_nowhere(int x);
void qualified_call();
int in_table(int x);
}  // namespace lib
HEADER
cat > "${scratch}/core/lib/api.cpp" << 'SOURCE'
#include "core/lib/api.hpp"
namespace lib {
int used_by_code(int x) { return x; }
int used_by_tests(int x) { return x + 1; }
// called_nowhere(x) is named here only in a comment.
int called_nowhere(int x) { return x + 2; }
void qualified_call() {}
int in_table(int x) { return x + 3; }
}  // namespace lib
SOURCE
cat > "${scratch}/app/main.cpp" << 'PROGRAM'
#include <cstdio>
#include "core/lib/api.hpp"
int main() {
  lib::qualified_call();
  int (*table[])(int) = {&lib::in_table};
  std::puts("called_nowhere(1)");
  return lib::used_by_code(table[0](1));
}
PROGRAM
cat > "${scratch}/tests/api_test.cpp" << 'TEST'
#include "core/lib/api.hpp"
int check() { return lib::used_by_tests(1); }
TEST
git -C "${scratch}" init -q
git -C "${scratch}" add .

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expected='core/lib/api.hpp:4: used_by_tests (tests only)
core/lib/api.hpp:5: called_nowhere (nowhere)
uncalled: 2 header-declared functions used by no code outside the tests'
out="$("${scratch}/scripts/uncalled")"
[[ "${out}" == "${expected}" ]] || fail "whole tree: expected"$'\n'"${expected}"$'\n'"got"$'\n'"${out}"

# A folder without declarations lists nothing; a header's own path lists its rows.
out="$("${scratch}/scripts/uncalled" app)"
[[ "${out}" == "uncalled: 0 header-declared functions used by no code outside the tests" ]] ||
  fail "app only: got ${out}"
out="$("${scratch}/scripts/uncalled" core/lib/api.hpp)"
[[ "${out}" == "${expected}" ]] || fail "one header: got ${out}"

set +e
"${scratch}/scripts/uncalled" no/such/folder > /dev/null 2> "${scratch}/err"
status=$?
set -e
[[ ${status} -eq 2 ]] || fail "a missing folder exits 2, not ${status}"
grep -q "usage: scripts/uncalled" "${scratch}/err" || fail "a missing folder prints the usage"

if [[ ${failures} -ne 0 ]]; then
  echo "${failures} failure(s)" >&2
  exit 1
fi
echo "uncalled: all cases pass"
