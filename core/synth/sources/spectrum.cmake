# Spectral frame sets: validation, sizing, prepared construction and lookup.
find_package(fmt REQUIRED)
target_sources(vt_synth PRIVATE ${CMAKE_CURRENT_LIST_DIR}/spectrum.cpp)
target_link_libraries(vt_synth PUBLIC vt_storage fmt::fmt)
