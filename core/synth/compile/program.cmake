target_sources(vt_synth PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/compile_patch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_storage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_timing.cpp)
