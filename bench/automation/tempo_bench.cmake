vt_bench(vt_bench_tempo
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tempo_bench.cpp
  DEPS vt_synth_tempo_map vt_rhythm)
