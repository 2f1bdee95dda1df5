target_sources(vt_synth_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/catalogue_dump_test.cpp
)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/catalogue_dump.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "VT_FIXTURE_FOLDER=\"${PROJECT_SOURCE_DIR}/tests/fixtures\"")
