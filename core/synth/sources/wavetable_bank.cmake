# Wavetable banks: validation, band-limited mip levels and the per-sample read.
target_sources(vt_synth PRIVATE ${CMAKE_CURRENT_LIST_DIR}/wavetable_bank.cpp)
target_link_libraries(vt_synth PUBLIC vt_storage vt_fft)
