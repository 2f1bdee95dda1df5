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

set(faults "")
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.hpp)
  list(SORT files)
  foreach(skipped IN LISTS EXCEPT)
    list(REMOVE_ITEM files ${skipped})
  endforeach()
  foreach(file IN LISTS files)
    file(READ ${ROOT}/${file} content)
    string(REPLACE ";" "," content "${content}")
    string(REPLACE "[" "(" content "${content}")
    string(REPLACE "]" ")" content "${content}")
    string(REPLACE "\n" ";" lines "${content}")
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      string(REGEX REPLACE "//.*$" "" code "${line}")
      if(code MATCHES "${pattern}")
        string(STRIP "${line}" text)
        list(APPEND faults "${file}:${number}: ${text}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR
    "the standard latch, barrier or semaphores are used; hold threads with a mutex and a "
    "condition variable (tests: veltrane::test::Latch and Barrier in "
    "tests/support/thread_gates.hpp):\n${text}")
endif()
