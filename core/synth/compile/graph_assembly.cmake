target_sources(vt_synth PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/asset_claims.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graph_assembly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modulation_binding.cpp)
