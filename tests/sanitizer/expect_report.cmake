# Runs PROGRAM and passes only if it fails with REPORT in its output.
execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(FIND "${out}" "${REPORT}" at)
if(result EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "expected a failing run that reports \"${REPORT}\"; "
    "exit status ${result}, output:\n${out}")
endif()
message(STATUS "reported as expected: ${REPORT}")
