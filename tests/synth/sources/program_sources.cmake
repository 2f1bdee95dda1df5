# The prepared sources of a program.
target_sources(vt_synth_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/program_sources_test.cpp)
