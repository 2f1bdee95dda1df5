# The check of platform calls on the audio path, run on a scratch tree: each
# line below that calls the platform's function must be refused alone, and
# the file of lines that do not must pass.
#   cmake -DCHECK=<audio_math_calls.cmake> -DWORK=<folder> -P audio_math_calls_cases.cmake
cmake_minimum_required(VERSION 3.25)

set(refused
  "  return std::tanh(x)@"
  "  const double y = std::exp(-x)@"
  "  y = 1.0 - expm1(x)@"
  "  return sinf(x)@"
  "  v = (a, ::cos (b))@"
  "  y = f(std::sin(x), 2)@"
  "  z = x * expf(y)@"
  "  const double g = std::pow(10.0, db / 20.0)@"
  "  return std::log1p(x) + 1.0@"
  "  k = std::tan(w / 2.0)@"
  "  r = exp2(x / 12.0)@"
  "  const auto z = std::polar(1.0, -w)@"
  "  t = log2f(x)@"
  "  return 20.0 * std::log10(level)@"
  "  g = 1.0 / std::hypot(re, im)@"
  "  phi = atan2(im, re)@"
  "  const double error = std::fma(a, b, -p)@")
set(allowed
  "  y = math::tanh(x)@ // std::tanh(x) is what it was"
  "  y = dd::expm1(x)@"
  "  y = state.sin(x) + p->cos(x)@"
  "DoubleDouble expm1(DoubleDouble x) noexcept@"
  "  y = std::sinh(x) + std::cosh(x) + math::log10(x) + my_exp(x)@"
  "  y = math::pow(x, 2.0) + math::log2(x) + math::atan2(y, x) + math::hypot(x, y)@"
  "  double level_sin = 0.0@  // level x sin(2 pi phase)"
  "  const double e = math::fma(a, b, -p)@"
  "  const double hz = math::exact::exp2(cents / 1200.0) * math::exact::cos(x)@")

function(run_check folder out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DFOLDERS=${folder} "-DEXCEPT=${ARGN}" -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out} "${result}|${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(failures "")
set(index 0)
foreach(line IN LISTS refused)
  string(REPLACE "@" ";" line "${line}")
  file(WRITE ${WORK}/bad${index}/unit.cpp "namespace x {\n${line}\n}\n")
  run_check(bad${index} got)
  if(got MATCHES "^0\\|" OR NOT got MATCHES "bad${index}/unit.cpp:2:")
    list(APPEND failures "not refused at line 2: ${line}")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
set(text "namespace x {\n")
foreach(line IN LISTS allowed)
  string(REPLACE "@" ";" line "${line}")
  string(APPEND text "${line}\n")
endforeach()
string(APPEND text "}\n")
file(WRITE ${WORK}/good/unit.hpp "${text}")
run_check(good got)
if(NOT got MATCHES "^0\\|")
  list(APPEND failures "refused a file without a platform call: ${got}")
endif()

# A folder left out is not read, while its neighbour still is.
file(WRITE ${WORK}/tree/own/unit.cpp "namespace x {\n  return sin(x);\n}\n")
file(WRITE ${WORK}/tree/table/unit.cpp "namespace x {\n  return std::sin(x);\n}\n")
run_check(tree got tree/own)
if(got MATCHES "^0\\|" OR NOT got MATCHES "tree/table/unit.cpp:2:" OR got MATCHES "tree/own/")
  list(APPEND failures "the folder left out was read, or its neighbour was not: ${got}")
endif()

if(failures)
  list(JOIN failures "\n" failures)
  message(FATAL_ERROR "${failures}")
endif()
