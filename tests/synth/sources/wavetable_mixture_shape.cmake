target_sources(vt_synth_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/wavetable_mixture_shape_test.cpp)
