target_sources(vt_synth_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sample_asset_test.cpp)
