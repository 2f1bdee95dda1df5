#!/usr/bin/env bash
# One acceptance area's create and replay, each in its own process of the
# real program, with HOME and the XDG folders in a private temporary folder:
# the create prints its "create.json" compacted; every digest of the record
# is the sha256sum of its file; the record holds the expected values; a WAV
# the area writes is stereo 32-bit float at the rate; the replay succeeds
# once and a second replay fails on "replay.json"; a second create fails at
# the folder; refused argument lists make no folder; a tampered artifact
# whose digest is rewritten still fails the replay with the area's message.
# A tamper KEY may be a dotted path into the record ("live.1.pcm_sha256"),
# or "-" to leave the record as it is; an edit sets a member of the record
# to a raw JSON value and expects the replay to fail with the message.
#   acceptance_pair.sh PROGRAM WORK CREATE_OPTION REPLAY_OPTION -- CREATE_ARGS... \
#     [--digest KEY=FILE]... [--expect KEY=VALUE]... [--wav FILE RATE] \
#     [--refuse "ARGS with @DIR@"]... [--tamper "FILE..." KEY MESSAGE]... \
#     [--edit KEY JSON MESSAGE]... [--wav-frames FILE RATE FRAMES]... \
#     [--same FILE FILE]... [--replay-expect KEY=VALUE]... \
#     [--replace FILE FROM TO MESSAGE]... [--copy FROM TO MESSAGE]... \
#     [--drop-last FILE[:KEY] MESSAGE]... [--digests-in FILE KEY]... \
#     [--size FILE BYTES]... [--link FILE MESSAGE]...
# A digest or expect KEY may be a dotted path as well ("candidates.2.pcm_sha256").
# After the replay, each member of the object KEY (a dotted path) of the JSON
# file FILE names a file beside FILE whose sha256sum is the member's value,
# and a sized FILE holds exactly BYTES bytes.
# A linked FILE is moved out of a copy of the fixture and replaced by a
# symbolic link to it, once relative and once absolute: the replay must
# refuse it with the message although the bytes are the same.
# The last three change the fixture's files: the first FROM of a file
# becomes TO; a file gets a copy; a JSON array (the file, or the member KEY
# of its object) loses its last element.
set -euo pipefail

program=$1
work=$2
create_option=$3
replay_option=$4
shift 4
[ "${1:-}" = "--" ] || { echo "acceptance pair: expected -- before the create arguments" >&2; exit 2; }
shift
create_args=()
while [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; do
  create_args+=("$1")
  shift
done
digests=()
expects=()
wav_file=""
wav_rate=""
refusals=()
tampers=()
framed_wavs=()
same_files=()
replay_expects=()
changes=()
digests_in=()
sizes=()
links=()
while [ $# -gt 0 ]; do
  case "$1" in
    --digest) digests+=("$2"); shift 2 ;;
    --expect) expects+=("$2"); shift 2 ;;
    --wav) wav_file=$2; wav_rate=$3; shift 3 ;;
    --refuse) refusals+=("$2"); shift 2 ;;
    --tamper) tampers+=("$2" "$3" "$4"); shift 4 ;;
    --edit) tampers+=("=$2" "$3" "$4"); shift 4 ;;
    --wav-frames) framed_wavs+=("$2" "$3" "$4"); shift 4 ;;
    --same) same_files+=("$2" "$3"); shift 3 ;;
    --replay-expect) replay_expects+=("$2"); shift 2 ;;
    --replace) changes+=(replace "$2" "$3" "$4" "$5"); shift 5 ;;
    --copy) changes+=(copy "$2" "$3" "" "$4"); shift 4 ;;
    --drop-last) changes+=(drop-last "$2" "" "" "$3"); shift 3 ;;
    --digests-in) digests_in+=("$2" "$3"); shift 3 ;;
    --size) sizes+=("$2" "$3"); shift 3 ;;
    --link) links+=("$2" "$3"); shift 3 ;;
    *) echo "acceptance pair: unknown option $1" >&2; exit 2 ;;
  esac
done

for tool in python3 sha256sum soxi; do
  if ! command -v "$tool" > /dev/null 2>&1; then
    echo "acceptance pair: $tool is missing (scripts/setup installs it)" >&2
    exit 1
  fi
done

rm -rf "$work"
mkdir -p "$work"
home=$(mktemp -d)
# shellcheck disable=SC2317 # called by the trap
cleanup() { rm -rf "$home"; }
trap cleanup EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
export XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache"
folder="$work/fixture"
failed=0
fail() {
  echo "acceptance pair: $*" >&2
  failed=1
}

# run NAME ARGS...: the program's status, standard output and error in files.
run() {
  local name=$1
  shift
  local code=0
  # VT_PROGRAM_RUNNER runs a program of another system (wine for Windows).
  ${VT_PROGRAM_RUNNER:+"$VT_PROGRAM_RUNNER"} "$program" "$@" > "$work/$name.out" \
    2> "$work/$name.err" || code=$?
  echo "$code" > "$work/$name.code"
}
code_of() { cat "$work/$1.code"; }

run create "$create_option" "$folder" "${create_args[@]}"
if [ "$(code_of create)" -ne 0 ]; then
  echo "acceptance pair: the create failed with status $(code_of create)" >&2
  cat "$work/create.err" >&2
  exit 1
fi
compact=$(python3 -c '
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    print(json.dumps(json.load(f), separators=(",", ":"), ensure_ascii=False))
' "$folder/create.json")
[ "$(cat "$work/create.out")" = "$compact" ] || fail "standard output is not create.json compacted"
[ "$(wc -l < "$work/create.out")" -eq 1 ] || fail "the create printed more than one line"

value_of() {
  python3 -c '
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    value = json.load(f)
for part in sys.argv[2].split("."):
    if isinstance(value, list):
        value = value[int(part)] if part.isdigit() and int(part) < len(value) else None
    else:
        value = value.get(part) if isinstance(value, dict) else None
print(json.dumps(value) if not isinstance(value, str) else value)
' "$folder/create.json" "$1"
}
for pair in "${digests[@]}"; do
  key=${pair%%=*}
  file=${pair#*=}
  actual=$(sha256sum "$folder/$file" | cut -d ' ' -f 1)
  [ "$actual" = "$(value_of "$key")" ] || fail "$key is not the sha256sum of $file"
done
for pair in "${expects[@]}"; do
  key=${pair%%=*}
  expected=${pair#*=}
  actual=$(value_of "$key")
  [ "$actual" = "$expected" ] || fail "$key is $actual, expected $expected"
done
if [ -n "$wav_file" ]; then
  [ "$(soxi -c "$folder/$wav_file")" = 2 ] || fail "$wav_file is not stereo"
  [ "$(soxi -r "$folder/$wav_file")" = "$wav_rate" ] || fail "$wav_file is not at $wav_rate Hz"
  soxi -e "$folder/$wav_file" | grep -q "Floating Point" || fail "$wav_file is not float"
  [ "$(soxi -b "$folder/$wav_file")" = 32 ] || fail "$wav_file is not 32-bit"
fi

w=0
while [ "$w" -lt "${#framed_wavs[@]}" ]; do
  wav=$folder/${framed_wavs[$w]}
  [ "$(soxi -c "$wav")" = 2 ] || fail "${framed_wavs[$w]} is not stereo"
  [ "$(soxi -r "$wav")" = "${framed_wavs[$((w + 1))]}" ] ||
    fail "${framed_wavs[$w]} is not at ${framed_wavs[$((w + 1))]} Hz"
  soxi -e "$wav" | grep -q "Floating Point" || fail "${framed_wavs[$w]} is not float"
  [ "$(soxi -b "$wav")" = 32 ] || fail "${framed_wavs[$w]} is not 32-bit"
  [ "$(soxi -s "$wav")" = "${framed_wavs[$((w + 2))]}" ] ||
    fail "${framed_wavs[$w]} does not hold ${framed_wavs[$((w + 2))]} frames"
  w=$((w + 3))
done
s=0
while [ "$s" -lt "${#same_files[@]}" ]; do
  cmp -s "$folder/${same_files[$s]}" "$folder/${same_files[$((s + 1))]}" ||
    fail "${same_files[$s]} and ${same_files[$((s + 1))]} differ"
  s=$((s + 2))
done

run replay "$replay_option" "$folder"
if [ "$(code_of replay)" -ne 0 ]; then
  fail "the replay failed with status $(code_of replay)"
  cat "$work/replay.err" >&2
fi
[ -f "$folder/replay.json" ] || fail "the replay wrote no replay.json"
recorded=$(cat "$folder/replay.json" 2> /dev/null || true)
for pair in "${replay_expects[@]}"; do
  key=${pair%%=*}
  expected=${pair#*=}
  actual=$(python3 -c '
import json, sys
try:
    value = json.load(open(sys.argv[1], encoding="utf-8")).get(sys.argv[2])
except (OSError, ValueError):
    value = None
print(json.dumps(value) if not isinstance(value, str) else value)
' "$folder/replay.json" "$key")
  [ "$actual" = "$expected" ] || fail "replay $key is $actual, expected $expected"
done

d=0
while [ "$d" -lt "${#digests_in[@]}" ]; do
  python3 -c '
import hashlib, json, os, sys
path, key = sys.argv[1:3]
try:
    value = json.load(open(path, encoding="utf-8"))
    for part in key.split("."):
        value = value[int(part)] if isinstance(value, list) else value[part]
except (OSError, ValueError, LookupError, TypeError) as error:
    sys.exit("acceptance pair: " + path + " holds no object " + key + " (" + str(error) + ")")
if not isinstance(value, dict) or not value:
    sys.exit("acceptance pair: " + key + " of " + path + " is no object of digests")
failed = False
for name, digest in sorted(value.items()):
    try:
        data = open(os.path.join(os.path.dirname(path), name), "rb").read()
    except OSError as error:
        print("acceptance pair: " + str(error), file=sys.stderr)
        failed = True
        continue
    if hashlib.sha256(data).hexdigest() != digest:
        print("acceptance pair: " + key + "." + name + " of " + path + " is not its sha256sum",
              file=sys.stderr)
        failed = True
sys.exit(1 if failed else 0)
' "$folder/${digests_in[$d]}" "${digests_in[$((d + 1))]}" ||
    fail "the digests of ${digests_in[$d]} differ from their files"
  d=$((d + 2))
done
z=0
while [ "$z" -lt "${#sizes[@]}" ]; do
  size=$(stat -c %s "$folder/${sizes[$z]}" 2> /dev/null || echo missing)
  [ "$size" = "${sizes[$((z + 1))]}" ] ||
    fail "${sizes[$z]} holds $size bytes, expected ${sizes[$((z + 1))]}"
  z=$((z + 2))
done

run replay_again "$replay_option" "$folder"
[ "$(code_of replay_again)" -eq 1 ] || fail "a second replay did not fail"
grep -q "AlreadyExists" "$work/replay_again.err" || fail "a second replay did not fail on replay.json"
# The refusal names the file that exists already: the record, or a file an
# area writes before it (after Windows' separator, a backslash, written
# doubled in the error's debug form).
grep -qF -e "path: \"$folder/" -e "path: \"$folder\\\\" "$work/replay_again.err" ||
  fail "a second replay's refusal names no file of $folder"
[ "$(cat "$folder/replay.json" 2> /dev/null || true)" = "$recorded" ] ||
  fail "a second replay changed replay.json"

before=$(sha256sum "$folder/create.json")
run create_again "$create_option" "$folder" "${create_args[@]}"
[ "$(code_of create_again)" -eq 1 ] || fail "a second create did not fail"
grep -q "AlreadyExists" "$work/create_again.err" || fail "a second create did not fail at the folder"
[ "$(sha256sum "$folder/create.json")" = "$before" ] || fail "a second create changed create.json"

n=0
for refused in "${refusals[@]}"; do
  n=$((n + 1))
  dir="$work/refused$n"
  read -r -a args <<< "${refused//@DIR@/$dir}"
  run "refused$n" "$create_option" "${args[@]}"
  [ "$(code_of "refused$n")" -eq 1 ] || fail "\"$refused\" did not fail"
  grep -q "^Error: " "$work/refused$n.err" || fail "\"$refused\" printed no error line"
  [ ! -e "$dir" ] || fail "\"$refused\" made a folder"
done

t=0
while [ "$t" -lt "${#tampers[@]}" ]; do
  tamper_file=${tampers[$t]}
  tamper_key=${tampers[$((t + 1))]}
  tamper_message=${tampers[$((t + 2))]}
  t=$((t + 3))
  tampered="$work/tampered$t"
  rm -rf "$tampered"
  cp -r "$folder" "$tampered"
  rm -f "$tampered/replay.json"
  python3 -c '
import hashlib, json, sys
folder, names, key = sys.argv[1:4]
def at(value, path):
    for part in path.split("."):
        value = value[int(part)] if isinstance(value, list) else value[part]
    return value
text = open(folder + "/create.json", encoding="utf-8").read()
if names.startswith("="):
    record = json.loads(text)
    record[names[1:]] = json.loads(key)
    text = json.dumps(record, indent=2)
else:
    # Several files (separated by blanks) each get the same byte flipped; the
    # digest written is that of the first, none for the key "-".
    for index, name in enumerate(names.split()):
        path = folder + "/" + name
        changed = bytearray(open(path, "rb").read())
        changed[len(changed) // 2] ^= 1
        open(path, "wb").write(changed)
        if index == 0:
            data = changed
    if key != "-":
        text = text.replace(at(json.loads(text), key), hashlib.sha256(data).hexdigest())
open(folder + "/create.json", "w", encoding="utf-8").write(text)
' "$tampered" "$tamper_file" "$tamper_key"
  shown=${tamper_file#=}
  run "tampered$t" "$replay_option" "$tampered"
  [ "$(code_of "tampered$t")" -eq 1 ] || fail "a tampered $shown did not fail the replay"
  grep -qF "$tamper_message" "$work/tampered$t.err" ||
    fail "a tampered $shown failed without \"$tamper_message\""
  [ ! -e "$tampered/replay.json" ] || fail "a tampered replay of $shown wrote replay.json"
done

c=0
while [ "$c" -lt "${#changes[@]}" ]; do
  change=${changes[$c]}
  changed="$work/changed$c"
  rm -rf "$changed"
  cp -r "$folder" "$changed"
  rm -f "$changed/replay.json"
  python3 -c '
import json, shutil, sys
folder, change, first, second, third = sys.argv[1:6]
path = folder + "/" + first
if change == "replace":
    text = open(path, encoding="utf-8").read()
    if second not in text:
        sys.exit("acceptance pair: " + first + " holds no " + second)
    open(path, "w", encoding="utf-8").write(text.replace(second, third, 1))
elif change == "copy":
    shutil.copyfile(path, folder + "/" + second)
else:
    # "FILE:KEY" shortens the array under KEY of a JSON object file.
    name, _, key = first.partition(":")
    path = folder + "/" + name
    value = json.load(open(path, encoding="utf-8"))
    if key:
        value[key] = value[key][:-1]
    else:
        value = value[:-1]
    open(path, "w", encoding="utf-8").write(json.dumps(value, indent=2, ensure_ascii=False))
' "$changed" "$change" "${changes[$((c + 1))]}" "${changes[$((c + 2))]}" "${changes[$((c + 3))]}" ||
    fail "the $change of ${changes[$((c + 1))]} could not be made"
  change_message=${changes[$((c + 4))]}
  c=$((c + 5))
  run "changed$c" "$replay_option" "$changed"
  [ "$(code_of "changed$c")" -eq 1 ] || fail "a $change of ${changes[$((c - 4))]} did not fail the replay"
  grep -qF "$change_message" "$work/changed$c.err" ||
    fail "a $change of ${changes[$((c - 4))]} failed without \"$change_message\""
  [ ! -e "$changed/replay.json" ] || fail "a changed replay wrote replay.json"
done

l=0
while [ "$l" -lt "${#links[@]}" ]; do
  link_file=${links[$l]}
  link_message=${links[$((l + 1))]}
  l=$((l + 2))
  for form in relative absolute; do
    linked="$work/linked$l-$form"
    outside="$work/outside$l-$form"
    rm -rf "$linked" "$outside"
    cp -r "$folder" "$linked"
    rm -f "$linked/replay.json"
    mkdir -p "$outside"
    mv "$linked/$link_file" "$outside/$(basename "$link_file")"
    if [ "$form" = relative ]; then
      ln -s "../outside$l-$form/$(basename "$link_file")" "$linked/$link_file"
    else
      ln -s "$outside/$(basename "$link_file")" "$linked/$link_file"
    fi
    run "linked$l-$form" "$replay_option" "$linked"
    [ "$(code_of "linked$l-$form")" -eq 1 ] ||
      fail "the $form link for $link_file did not fail the replay"
    grep -qF "$link_message" "$work/linked$l-$form.err" ||
      fail "the $form link for $link_file failed without \"$link_message\""
    [ ! -e "$linked/replay.json" ] || fail "a replay through the $form link for $link_file wrote replay.json"
  done
done

if [ "$failed" -ne 0 ]; then
  for name in create replay replay_again create_again; do
    echo "--- $name: status $(code_of "$name")" >&2
    cat "$work/$name.err" >&2
  done
  exit 1
fi
echo "acceptance pair: $create_option ${create_args[*]} created and replayed"
