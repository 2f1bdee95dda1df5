target_sources(vt_synth PRIVATE ${CMAKE_CURRENT_LIST_DIR}/comb_layout.cpp)
