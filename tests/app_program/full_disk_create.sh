#!/bin/sh
# The general create through the real program on a disk that fills while
# the preview is written: a file-size limit (its signal ignored, so writes
# fail as on a full disk) lets the first files through and stops the
# 256,000-byte preview. The run must fail naming the preview, and leave the
# folder as far as it was written: whole files only, no part of the preview.
#   full_disk_create.sh <veltrane> <work-folder>
set -eu
program=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
limit_blocks=240 # 122,880 bytes
status=0
(
  trap '' XFSZ
  ulimit -f "$limit_blocks"
  exec "$program" --acceptance-create "$work/f" init 8000 X1
) >"$work/out" 2>"$work/err" || status=$?
fail() {
  echo "full_disk_create: $*" >&2
  echo "--- stdout" >&2
  cat "$work/out" >&2
  echo "--- stderr" >&2
  cat "$work/err" >&2
  ls -la "$work/f" >&2 || true
  exit 1
}
[ "$status" -eq 1 ] || fail "the create ended with $status, not 1"
grep -q 'cannot write .*preview\.f32le: File too large' "$work/err" "$work/out" ||
  fail "the failure does not name the preview and its reason"
[ ! -e "$work/f/preview.f32le" ] || fail "a part of preview.f32le was left"
for kept in baseline.kzpatch edited.kzpatch; do
  [ -s "$work/f/$kept" ] || fail "$kept, written before the disk filled, is missing"
done
for file in "$work/f"/* "$work/f"/.[!.]*; do
  [ -e "$file" ] || continue
  size=$(wc -c <"$file")
  [ "$size" -lt $((limit_blocks * 512)) ] || fail "$file stops at the limit ($size bytes)"
done
echo "full_disk_create: refused cleanly; left $(ls -A "$work/f" | tr '\n' ' ')"
