# Sample assets: checks, stereo PCM and the level pyramid.
find_package(fmt REQUIRED)
target_sources(vt_synth PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sample_asset.cpp)
target_link_libraries(vt_synth PUBLIC vt_dsp vt_storage fmt::fmt)
