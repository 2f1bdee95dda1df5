target_sources(vt_synth_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/spectrum_test.cpp)
