# Refuses the standard latch, barrier and semaphores, and their headers, in
# the project's sources: they wait on an atomic, which the Windows build's
# C++ library implements without a wait-on-address call of the system, and
# there a wake can be lost and the waiter sleep for ever. Threads are held
# with a mutex and a condition variable instead (tests/support/thread_gates.hpp
# for tests, the only file left out). Comments are not read.
#   cmake -DROOT=<project root> [-DFOLDERS=<folders relative to ROOT>]
#     [-DEXCEPT=<files left out>] -P atomic_waits.cmake
# Prints each use as "<file>:<line>: <text>" and fails when there is one.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED FOLDERS)
  set(FOLDERS core engine kit app platform tests examples bench)
  set(EXCEPT tests/support/thread_gates.hpp)
endif()

set(pattern "(std::(latch|barrier|counting_semaphore|binary_semaphore)([^A-Za-z0-9_]|$)|#include[ \t]*<(latch|barrier|semaphore)>)")

include(${CMAKE_CURRENT_LIST_DIR}/source_lines.cmake)
vt_scan_source_lines(faults ROOT ${ROOT} FOLDERS ${FOLDERS} EXCEPT ${EXCEPT} PATTERNS "${pattern}")

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR
    "the standard latch, barrier or semaphores are used; hold threads with a mutex and a "
    "condition variable (tests: veltrane::test::Latch and Barrier in "
    "tests/support/thread_gates.hpp):\n${text}")
endif()
