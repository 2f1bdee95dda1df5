# Storage shapes of moment20 wavetables: reconstruction storage and mixture template sizing.
target_sources(vt_synth PRIVATE ${CMAKE_CURRENT_LIST_DIR}/wavetable_mixture_shape.cpp)
