target_sources(vt_synth_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/comb_layout_test.cpp)
