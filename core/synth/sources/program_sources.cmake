# A program's prepared sources: building them, or planning their reuse and storage.
target_sources(vt_synth PRIVATE ${CMAKE_CURRENT_LIST_DIR}/program_sources.cpp)
