target_sources(vt_synth_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/asset_claims_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graph_assembly_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/macro_binding_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modulation_binding_test.cpp)
