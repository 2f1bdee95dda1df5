# The check of the standard latch, barrier and semaphores on a scratch tree:
# each refused line alone fails it, naming its file and line; the allowed
# lines together pass.
#   cmake -DCHECK=<atomic_waits.cmake> -DWORK=<folder> -P atomic_waits_cases.cmake
cmake_minimum_required(VERSION 3.25)

set(refused
  "#include <latch>"
  "#include <barrier>"
  "#include<semaphore>"
  "  std::latch gate(1)@"
  "  auto gate = std::make_shared<std::latch>(1)@"
  "  std::barrier start(2)@"
  "  std::counting_semaphore<4> slots(4)@"
  "  std::binary_semaphore done(0)@")
set(allowed
  "  veltrane::test::Latch gate(1)@  // not std::latch"
  "  test::Barrier start(2)@"
  "  std::latchkey door@"
  "  my::std::latch_count n@"
  "#include \"tests/support/thread_gates.hpp\"")

function(run_check out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DFOLDERS=src -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out} "${result}|${output}" PARENT_SCOPE)
endfunction()

set(failures "")
set(index 0)
foreach(line IN LISTS refused)
  file(REMOVE_RECURSE ${WORK})
  string(REPLACE "@" ";" text "${line}")
  file(WRITE ${WORK}/src/case.cpp "// a case\n${text}\n")
  run_check(outcome)
  if(outcome MATCHES "^0\\|" OR NOT outcome MATCHES "src/case.cpp:2:")
    list(APPEND failures "not refused at src/case.cpp:2: ${line}")
  endif()
  math(EXPR index "${index} + 1")
endforeach()

file(REMOVE_RECURSE ${WORK})
set(text "")
foreach(line IN LISTS allowed)
  string(REPLACE "@" ";" entry "${line}")
  string(APPEND text "${entry}\n")
endforeach()
file(WRITE ${WORK}/src/allowed.cpp "${text}")
run_check(outcome)
if(NOT outcome MATCHES "^0\\|")
  list(APPEND failures "allowed lines refused: ${outcome}")
endif()
file(REMOVE_RECURSE ${WORK})

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
