# The patch document: its records, error, gates and JSON codec.
find_package(fmt REQUIRED)
target_sources(vt_synth PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/control_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_spec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patch_document_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patch_gates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/patch_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/routing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voicing.cpp)
target_link_libraries(vt_synth PUBLIC vt_json vt_storage fmt::fmt)
