# Seeds: a file without a tempo map and one with the two-point example map.
vt_fuzz(vt_fuzz_tempo_file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tempo_file_fuzz.cpp
  DEPS vt_synth_tempo_map
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/tempo_corpus
  DICT ${PROJECT_SOURCE_DIR}/tests/fuzz/dict/tempo.dict)
