vt_bench(vt_bench_wavetable_bank SOURCES ${CMAKE_CURRENT_LIST_DIR}/wavetable_bank_bench.cpp DEPS vt_synth)
