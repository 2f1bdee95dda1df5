# Refuses a call of the platform's tanh, exp, expm1, sin, cos, tan, log,
# log2, log10, log1p, exp2, pow, hypot, atan2, polar or fma (std:: or
# the C library's, in double or float form) in the engine's folders: each C
# library rounds these its own way, so the audio path calls the engine's own
# functions (core/math/math.hpp and fused_multiply_add.hpp) and the tables,
# tunings, tempo maps and parameter curves built once call the correctly
# rounded ones (core/math/exact_math.hpp), which give the same bits on every
# machine and with every C library. Comments are not read. Left out: core/math, where
# those functions are defined and an unqualified name is the engine's own; the
# UI (kit/, app/), whose plots and animations never reach a rendered sample.
#   cmake -DROOT=<project root> [-DFOLDERS=<folders relative to ROOT>]
#     [-DEXCEPT=<folders below them left out>] -P audio_math_calls.cmake
# Prints each call as "<file>:<line>: <text>" and fails when there is one.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED FOLDERS)
  set(FOLDERS core engine)
  set(EXCEPT core/math)
endif()

set(name "(tanh|expm1|exp|exp2|sin|cos|sincos|tan|log|log2|log10|log1p|pow|hypot|atan2|polar|fma)(f|l)?")
# Calls through std:: or the global namespace, and unqualified calls (which
# reach the C library's): where the name follows an operator, a bracket, a
# comma or a return. Members (. ->), other namespaces (math::) and
# declarations (a type before the name) are not calls of the platform's.
set(qualified "(^|[^A-Za-z0-9_:])(std)?::${name}[ \t]*\\(")
set(unqualified "(^|[^A-Za-z0-9_.:> \t])[ \t]*${name}[ \t]*\\(")
set(returned "(^|[^A-Za-z0-9_])return[ \t]+${name}[ \t]*\\(")

include(${CMAKE_CURRENT_LIST_DIR}/source_lines.cmake)
vt_scan_source_lines(faults ROOT ${ROOT} FOLDERS ${FOLDERS} EXCEPT ${EXCEPT}
  PATTERNS "${qualified}" "${unqualified}" "${returned}")

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR
    "the platform's transcendental functions are called in the engine; call the engine's own "
    "(core/math/math.hpp on the audio path, core/math/exact_math.hpp for what is built "
    "once) instead:\n${text}")
endif()
