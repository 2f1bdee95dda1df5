target_sources(vt_synth_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/compile_patch_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program_storage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_timing_test.cpp)
