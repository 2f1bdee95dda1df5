#!/usr/bin/env bash
# The objects built with vector flags (SSE4.1, AVX, AVX2, FMA, AVX-512: the
# sources named *_sse41, *_avx, *_avx2, *_avx2_fma, *_avx512, *_avx512f)
# must define no shared (weak) symbol: the linker keeps one copy of such a
# symbol for the program, and a copy compiled with vector instructions would
# then run on the scalar path too, on a processor that lacks them.
#   vector_linkage.sh OBJECT...   (an argument may hold a ;-separated list)
set -euo pipefail
status=0
checked=0
objects=()
for argument in "$@"; do
  IFS=';' read -ra parts <<< "$argument"
  objects+=("${parts[@]}")
done
for object in "${objects[@]}"; do
  case "$object" in
    *_sse41.cpp.o | *_avx.cpp.o | *_avx2.cpp.o | *_avx2_fma.cpp.o | *_avx512.cpp.o | \
      *_avx512f.cpp.o | *_sse41.cpp.obj | *_avx.cpp.obj | *_avx2.cpp.obj | \
      *_avx2_fma.cpp.obj | *_avx512.cpp.obj | *_avx512f.cpp.obj) ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  if [[ "$object" == *.obj ]]; then
    # A Windows (COFF) object keeps each shared definition in a section of
    # its own, named after the symbol: .text$NAME for code, .rdata$NAME or
    # .data$NAME for data. The compiler's signature (.rdata$zzz) and the
    # references to outside data (.refptr.) are not definitions.
    if ! sections=$(x86_64-w64-mingw32-nm --defined-only "$object"); then
      echo "vector linkage: cannot read $object" >&2
      status=1
      continue
    fi
    shared=$(awk '$3 ~ /^\.(text|data|bss|rdata)\$/ && $3 != ".rdata$zzz" && $3 !~ /\.refptr\./' \
      <<< "$sections" || true)
    if [ -n "$shared" ]; then
      echo "vector linkage: $object defines shared symbols:" >&2
      echo "$shared" >&2
      status=1
    fi
    continue
  fi
  # An object that cannot be read fails rather than passing unchecked.
  if ! symbols=$(nm --defined-only -C "$object"); then
    echo "vector linkage: cannot read $object" >&2
    status=1
    continue
  fi
  # (The exception personality's data reference and the type information
  # that the undefined-behaviour sanitizer emits are data, not code, and may
  # be shared.)
  shared=$(awk '$2 ~ /^[WVu]$/ && $3 !~ /^DW\.ref\./ && $3 != "typeinfo"' <<< "$symbols" || true)
  if [ -n "$shared" ]; then
    echo "vector linkage: $object defines shared symbols:" >&2
    echo "$shared" >&2
    status=1
  fi
done
if [ "$checked" -eq 0 ]; then
  echo "vector linkage: no vector object among the arguments" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "vector linkage: $checked vector objects, some failed" >&2
  exit "$status"
fi
echo "vector linkage: $checked vector objects, no shared symbol"
