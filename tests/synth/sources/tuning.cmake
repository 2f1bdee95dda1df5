target_sources(vt_synth_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tuning_test.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/tuning_json_test.cpp)
