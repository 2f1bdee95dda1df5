# Shared target helpers: one static library per area, one GoogleTest
# executable per library, Google Benchmark programs and libFuzzer targets.

# Each platform area keeps one interface and a form per operating system:
# posix/ for Linux, win32/ for Windows. The target chooses the folder.
if(WIN32)
  set(VT_PLATFORM_FORM win32)
  # Windows 10's interfaces, the wide (UTF-16) form of every call, and no
  # min/max macros from the system headers.
  # M_PI and its kin, which glibc's math.h gives every C++ program.
  add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
    WIN32_LEAN_AND_MEAN _USE_MATH_DEFINES)
else()
  set(VT_PLATFORM_FORM posix)
endif()

set(VT_WARNINGS -Wall -Wextra)
if(VT_WERROR)
  list(APPEND VT_WARNINGS -Werror)
  # At -O3 GCC 12 reports out-of-bounds accesses (and reads of values not
  # yet set) inside libstdc++'s own string and vector code that cannot
  # happen; they stay shown but do not stop the optimised build. The
  # sanitizer build checks real bounds and uninitialised reads.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" vt_type_upper)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND "${CMAKE_CXX_FLAGS_${vt_type_upper}}" MATCHES "-O3")
    list(APPEND VT_WARNINGS -Wno-error=array-bounds -Wno-error=stringop-overflow
      -Wno-error=stringop-overread -Wno-error=restrict -Wno-error=maybe-uninitialized)
  endif()
endif()
# Results must not depend on the compiler fusing multiplies and adds: one
# setting for every target, checked by the contraction canary test.
add_compile_options(-ffp-contract=off)

# Any sanitizer finding stops the program, so no test or fuzz run passes with one.
if(VT_SANITIZE STREQUAL "address" OR VT_BUILD_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
elseif(VT_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# The libraries carry libFuzzer's coverage instrumentation, which steers the
# fuzz targets through them; the fuzz executables add the driver. The test
# programs link the same libraries (the sanitizer runtime answers their
# coverage calls), but their own code needs none: at -O0 it made each test
# source a third dearer to compile.
set(VT_FUZZ_COVERAGE "")
if(VT_BUILD_FUZZ)
  set(VT_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
endif()

# The linker of every program: empty keeps the compiler's default (the
# optimised build, as the product links). The instrumented builds link about
# a hundred test programs of over 100 MB each; lld links them several times faster.
set(VT_LINKER "" CACHE STRING "Linker of every target, as -fuse-ld names it (empty: the default)")
if(NOT VT_LINKER STREQUAL "")
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=${VT_LINKER} VT_LINKER_WORKS_${VT_LINKER})
  if(NOT VT_LINKER_WORKS_${VT_LINKER})
    message(FATAL_ERROR "VT_LINKER=${VT_LINKER}: the compiler cannot link with it")
  endif()
  add_link_options(-fuse-ld=${VT_LINKER})
endif()

# Debug information for every target: empty keeps the build type's own; the
# checking builds nobody steps through use 0, the sanitizer builds 1 (line
# numbers in their reports). Given explicitly, the checkout's path is mapped
# out of it, so objects from any clone are the same (and share the cache).
set(VT_DEBUG_INFO "" CACHE STRING "Debug information level (0, 1, 2); empty keeps the build type's")
if(NOT VT_DEBUG_INFO STREQUAL "")
  add_compile_options(-g${VT_DEBUG_INFO})
  if(NOT VT_DEBUG_INFO STREQUAL "0")
    add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)
  endif()
endif()

# The address-sanitizer and fuzz programs are large: the data each
# instrumented check carries and the debug lines their reports print. They
# link at a fixed address, so that data needs no relocation records (a fifth
# of each program), with their debug sections compressed (a quarter more).
# Each program then takes half the disk and links in about the same time; the
# reports still name file and line.
if(VT_SANITIZE STREQUAL "address" OR VT_BUILD_FUZZ)
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
  if(NOT VT_DEBUG_INFO STREQUAL "" AND NOT VT_DEBUG_INFO STREQUAL "0")
    add_link_options(-Wl,--compress-debug-sections=zlib)
  endif()
endif()

# Unity builds compile a library's sources in batches, so shared headers are
# parsed and their inline code generated once per batch. Sources with their
# own compile options (the vector-kernel variants) stay separate.
option(VT_UNITY "Compile each library's sources in unity batches" OFF)
set(VT_UNITY_BATCH 32 CACHE STRING "Sources per unity batch")
# Test files share one batch too: their file-local helpers and constants
# carry names of their own, and they name the shared test helpers in full
# (veltrane::test::), since some areas have a nested test namespace.
option(VT_UNITY_TESTS "With VT_UNITY, batch each test program's sources too" ON)
# Sources whose file-local helpers share a name with another source of their
# library: a batch would merge the two, so these compile on their own. A new
# "redefinition" error from a unity batch is mended by adding the file here.
set(VT_UNITY_ALONE
  core/audio_device/render_ahead/render_ahead.cpp
  core/audio_device/scope/output_scope.cpp
  core/filter/ladder.cpp
  core/fx/units/plans.cpp
  core/interval/bernstein_fourier.cpp
  core/interval/cauchy_bound.cpp
  core/interval/cell_taylor.cpp
  core/interval/gauss16.cpp
  core/interval/harmonic_certificate.cpp
  core/interval/moment_tree.cpp
  core/interval/taylor_model.cpp
  core/interval/trig.cpp
  core/synth/compile/graph_assembly.cpp
  core/synth/compile/modulation_binding.cpp
  core/synth/engine/render/mix_tracks.cpp
  core/synth/engine/schedule/command_scheduler.cpp
  core/synth/engine/source_program/source_program.cpp
  core/synth/engine/source_program/timeline_cursor.cpp
  core/synth/instruments/source/sustain_pedal_adapter.cpp
  core/synth/nodes/control/sequential_switch.cpp
  core/synth/nodes/controls/control_recurrence.cpp
  core/synth/nodes/envelope/contour.cpp
  core/synth/nodes/modulation/effective_overlay.cpp
  core/synth/nodes/modulation/modulation_plan.cpp
  core/synth/nodes/runtime/precision/node_precision.cpp
  core/synth/nodes/runtime/records/processor_rows.cpp
  core/synth/runtime/modular_voice.cpp
  core/synth/tuning/scale_text.cpp)

# The unity batches are written here rather than by CMake, whose batches
# include each source by its absolute path: their text, and so every object
# built from them, then differed between checkouts, and a fresh clone missed
# the compiler cache's direct lookups. These name each source from the
# project's root, which is on every target's include path, so a batch reads
# the same in any clone. Sources with options of their own, generated ones
# and those marked SKIP_UNITY_BUILD_INCLUSION compile on their own, as with
# CMake's batches. Deferred to the end of the folder, where those options are set.
function(_vt_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batched "")
  set(lines "")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE inside)
    if(NOT inside)
      continue()
    endif()
    # A source two targets of the folder share is batched by each.
    get_source_file_property(shared ${source} VT_UNITY_BATCHED)
    set(own FALSE)
    foreach(property IN ITEMS COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
            SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED)
      get_source_file_property(value ${source} ${property})
      if(value)
        set(own TRUE)
      endif()
    endforeach()
    if(own AND NOT shared)
      continue()
    endif()
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    list(APPEND batched ${source})
    list(APPEND lines "#include \"${relative}\"")
  endforeach()
  if(NOT batched)
    return()
  endif()
  # One file per VT_UNITY_BATCH sources, rewritten only when its text changes.
  list(LENGTH lines total)
  set(batches "")
  set(first 0)
  set(index 0)
  while(first LESS total)
    list(SUBLIST lines ${first} ${VT_UNITY_BATCH} chunk)
    list(JOIN chunk "\n" text)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/vt_unity/unity_${index}.cxx)
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}\n" @ONLY)
    list(APPEND batches ${file})
    math(EXPR first "${first} + ${VT_UNITY_BATCH}")
    math(EXPR index "${index} + 1")
  endwhile()
  set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON VT_UNITY_BATCHED ON)
  target_sources(${target} PRIVATE ${batches})
endfunction()

# Precompiled headers: the standard and library headers most sources include
# are parsed once per configuration, not once per source. Each target reuses
# the header its owner compiled (vt_pch for the libraries, tests/support's
# vt_test_pch for the tests), which needs the owner's exact flags; sources with
# their own compile options (the vector-kernel variants) compile without it.
option(VT_PCH "Precompile the commonly included headers once per configuration" ON)
find_package(fmt REQUIRED)
set(VT_PCH_HEADERS
  <algorithm> <array> <atomic> <bit> <cmath> <cstddef> <cstdint> <limits> <memory> <optional>
  <span> <string> <string_view> <type_traits> <utility> <variant> <vector>
  <tl/expected.hpp> <fmt/format.h>)
if(VT_PCH)
  # Clang writes the headers' modification times into the precompiled header,
  # so each fresh folder's header differs and every source that reuses it
  # misses the compiler cache; without them a fresh clone hits what another built.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  endif()
  # fmt's headers read the definitions its package gives its users, so every
  # target that reuses a header holding them compiles with those definitions.
  get_target_property(VT_PCH_DEFINITIONS fmt::fmt INTERFACE_COMPILE_DEFINITIONS)
  if(NOT VT_PCH_DEFINITIONS)
    set(VT_PCH_DEFINITIONS "")
  endif()
  # A static library like the ones that reuse it, for the same code-model flags.
  add_library(vt_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/pch_owner.cpp)
  target_compile_definitions(vt_pch PRIVATE ${VT_PCH_DEFINITIONS})
  target_compile_options(vt_pch PRIVATE ${VT_FUZZ_COVERAGE})
  target_precompile_headers(vt_pch PRIVATE ${VT_PCH_HEADERS})
endif()

# Marks the sources of `target` that have their own compile options to build
# without the shared header, whose flags they do not match. Deferred to the
# end of the folder, where those options are set.
function(_vt_pch_skip_own_options target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    if(options)
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Only the test programs carrying this label are built and registered (empty:
# all), so a build that runs one label compiles just those programs and what
# they link.
set(VT_TEST_LABEL "" CACHE STRING "Build and register only the test programs with this label")
# Only the test programs marked UNINSTRUMENTED (their checks are skipped or
# weaker under a sanitizer: a real host loading the plug-in, real-time
# deadlines, the allocator's own entry points, contraction at full
# optimisation) are built and registered, beside the window checks. The
# sanitizer build runs every program; this build adds what it cannot see.
option(VT_TEST_UNINSTRUMENTED "Build and register only the test programs marked UNINSTRUMENTED" OFF)

function(vt_apply_flags target)
  target_compile_options(${target} PRIVATE ${VT_WARNINGS})
endfunction()

# vt_library(NAME SOURCES a.cpp ... DEPS vt_x ... [PUBLIC_DEPS ...])
function(vt_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  vt_apply_flags(${name})
  target_compile_options(${name} PRIVATE ${VT_FUZZ_COVERAGE})
  if(VT_PCH)
    target_compile_definitions(${name} PRIVATE ${VT_PCH_DEFINITIONS})
    target_precompile_headers(${name} REUSE_FROM vt_pch)
    # A deferred call reads its arguments when it runs: the name goes in as text.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _vt_pch_skip_own_options [[${name}]])")
  endif()
  if(VT_UNITY)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _vt_unity_batches [[${name}]])")
    foreach(source IN LISTS ARG_SOURCES)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      if(path IN_LIST VT_UNITY_ALONE)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()

# Test code is built at -O1 (the libraries it checks keep their own level):
# it compiles much faster and runs fast enough. The sanitizer build, where
# instrumentation makes every optimisation pass dearer, takes -O0. With VT_PCH
# every test target reuses the header precompiled once by tests/support's
# vt_test_pch: the libraries' set and GoogleTest/GoogleMock.
set(VT_TEST_OPTIMIZE -O1 CACHE STRING "Optimisation flag of the test programs' own code")
# The sanitizer build is the only one that compiles every test program, so
# it holds their code to warnings as errors; its libraries keep warnings
# (GCC reports false positives inside libstdc++ under the sanitizers), and the
# optimised build holds those to errors.
option(VT_WERROR_TESTS "Treat warnings in the test programs' own code as errors" OFF)
function(vt_test_flags target)
  cmake_parse_arguments(ARG "NO_PCH" "" "" ${ARGN})
  vt_apply_flags(${target})
  if(VT_WERROR_TESTS AND NOT VT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_options(${target} PRIVATE ${VT_TEST_OPTIMIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports bounds it cannot prove inside libstdc++'s string code
    # that tests inline; they stay visible as warnings but do not stop the build.
    target_compile_options(${target} PRIVATE -Wno-error=array-bounds -Wno-error=restrict
      -Wno-error=stringop-overflow)
  endif()
  if(VT_PCH)
    target_compile_definitions(${target} PRIVATE ${VT_PCH_DEFINITIONS})
    if(NOT ARG_NO_PCH)
      target_precompile_headers(${target} REUSE_FROM vt_test_pch)
    endif()
  endif()
endfunction()

# A test program that links the standalone program's library can run its
# acceptance areas in its own process: it gets their raised wait limits
# (tests/support/acceptance_limits.cpp).
function(_vt_test_acceptance_limits name)
  if("vt_app_program" IN_LIST ARGN)
    target_link_libraries(${name} PRIVATE vt_test_acceptance_limits)
  endif()
endfunction()

# vt_test(NAME SOURCES ... DEPS ... [LABELS concurrency] [OPTIONS flags...] [UNINSTRUMENTED]
#         [TIMEOUT seconds] [LOCK resource])
# OPTIONS are extra compile options; a target with its own options builds
# without the shared precompiled header, which those options would invalidate.
# TIMEOUT replaces CTest's default limit for each of the program's tests.
# LOCK names a resource the program's tests hold one at a time, so a parallel
# CTest run never starts two of them together.
function(vt_test name)
  if(NOT VT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "UNINSTRUMENTED" "TIMEOUT;LOCK" "SOURCES;DEPS;LABELS;OPTIONS;ENVIRONMENT"
    ${ARGN})
  if((VT_TEST_LABEL AND NOT VT_TEST_LABEL IN_LIST ARG_LABELS)
     OR (VT_TEST_UNINSTRUMENTED AND NOT ARG_UNINSTRUMENTED))
    # Defined (its folder may add to it) but neither built nor registered.
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} vt_test_support GTest::gmock GTest::gtest_main)
    _vt_test_acceptance_limits(${name} ${ARG_DEPS})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY VT_TEST_PROGRAMS ${name})
  if(VT_UNITY AND VT_UNITY_TESTS)
    # A program's test files share the engine headers they parse and the
    # templates they instantiate; a batch does that once.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _vt_unity_batches [[${name}]])")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vt_test_support GTest::gmock GTest::gtest_main)
  _vt_test_acceptance_limits(${name} ${ARG_DEPS})
  if(ARG_OPTIONS)
    vt_test_flags(${name} NO_PCH)
    target_compile_options(${name} PRIVATE ${ARG_OPTIONS})
  else()
    vt_test_flags(${name})
  endif()
  set(properties)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(properties)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# vt_acceptance_pair(NAME CREATE option REPLAY option ARGS create-arguments...
#                    [CHECKS acceptance_pair.sh checks...] [UI])
# One area's create and replay through the real program, in separate
# processes (tests/support/acceptance_pair.sh). Labelled `acceptance` and run
# in the optimised and the sanitizer builds; a UI pair, which drives the
# interface, is labelled `acceptance-ui` and runs in the optimised build only.
# Pairs run one at a time: each starts the whole program twice or more.
function(vt_acceptance_pair name)
  if(NOT VT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "UI" "CREATE;REPLAY" "ARGS;CHECKS" ${ARGN})
  set(label acceptance)
  if(ARG_UI)
    set(label acceptance-ui)
    if(VT_SANITIZE)
      return()
    endif()
  endif()
  if(VT_TEST_LABEL AND NOT VT_TEST_LABEL STREQUAL label)
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/acceptance_pair.sh $<TARGET_FILE:veltrane>
      ${CMAKE_CURRENT_BINARY_DIR}/${name} ${ARG_CREATE} ${ARG_REPLAY} -- ${ARG_ARGS} ${ARG_CHECKS})
  set_tests_properties(${name} PROPERTIES LABELS ${label} RUN_SERIAL TRUE TIMEOUT 300)
  # The program the pair starts is built with the test programs.
  set_property(GLOBAL APPEND PROPERTY VT_TEST_PROGRAMS veltrane)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # The script starts the program itself: through the runner of its system.
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "VT_PROGRAM_RUNNER=${CMAKE_CROSSCOMPILING_EMULATOR}")
  endif()
endfunction()

# vt_bench(NAME SOURCES ... DEPS ...)
function(vt_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # The build record prints the program's build type and flags first.
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark vt_bench_build_record
    vt_bench_system)
  vt_apply_flags(${name})
  set_property(GLOBAL APPEND PROPERTY VT_BENCH_TARGETS ${name})
endfunction()

# vt_fuzz(NAME SOURCES ... DEPS ... CORPUS dir... [DICT file...] [MAX_LEN bytes] [QUIET])
# Registered as a CTest test labelled "fuzz" that runs for VT_FUZZ_SECONDS
# from the committed seeds (the CORPUS folders) and the corpus grown in
# earlier runs, shared by every clone on the machine (scripts/fuzz-one), with
# the format's dictionary of keys (several files for a format that embeds
# others are joined into one). MAX_LEN bounds the inputs libFuzzer makes
# (otherwise the longest seed's size, or 4096 bytes without seeds). QUIET
# discards what the target's own code writes to standard error (a reader that
# reports every refusal there); libFuzzer's lines and the sanitizers' reports
# still show. With VT_FUZZ_MERGE the grown inputs that
# reach new coverage are merged into the first CORPUS folder afterwards. Each
# run writes its figures to fuzz-report/NAME.txt in the build folder.
set(VT_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs under scripts/test --fuzz")
option(VT_FUZZ_MERGE "Merge what each fuzz run finds into its committed seeds" OFF)
function(vt_fuzz name)
  if(NOT VT_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "QUIET" "MAX_LEN" "SOURCES;DEPS;CORPUS;DICT" ${ARGN})
  # Built by vt_fuzz_programs, not with everything: in the sanitizer build
  # the test run does not need them.
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  vt_apply_flags(${name})
  set_property(GLOBAL APPEND PROPERTY VT_FUZZ_PROGRAMS ${name})
  set(options --report ${CMAKE_BINARY_DIR}/fuzz-report/${name}.txt)
  foreach(dictionary IN LISTS ARG_DICT)
    list(APPEND options --dict ${dictionary})
  endforeach()
  if(ARG_MAX_LEN)
    list(APPEND options --max-len ${ARG_MAX_LEN})
  endif()
  if(ARG_QUIET)
    list(APPEND options --quiet)
  endif()
  if(VT_FUZZ_MERGE)
    list(APPEND options --merge)
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
      UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
      ${PROJECT_SOURCE_DIR}/scripts/fuzz-one ${options} $<TARGET_FILE:${name}> ${VT_FUZZ_SECONDS}
      ${ARG_CORPUS})
  # Room for the run, loading a large grown corpus and the merge.
  math(EXPR timeout "${VT_FUZZ_SECONDS} * 2 + 300")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
endfunction()
