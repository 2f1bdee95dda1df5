# The tuning model, its key-frequency table and its JSON form.
find_package(fmt REQUIRED)
target_sources(vt_synth PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tuning.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/tuning_json.cpp)
target_link_libraries(vt_synth PUBLIC vt_json fmt::fmt)
