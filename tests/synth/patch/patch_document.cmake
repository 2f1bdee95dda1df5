target_sources(vt_synth_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/patch_gates_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patch_json_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patch_document_error_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patch_fixture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patch_round_trip_test.cpp)
