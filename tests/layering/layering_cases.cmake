# Writes a small project whose folders mirror the real ones and configures it
# with the layering check: once clean, which must pass, then once per case
# below, each adding one wrong include (or link), which must be refused with
# exactly one fault carrying the case's text. One build folder serves every
# run, so the compiler is looked at once.
#   cmake -DGROUP=folder_rule|link|order|project_order -DLAYERING_MODULE=<module> -DWORK=<folder>
#         -DGENERATOR=<generator> -DCXX_COMPILER=<compiler> -P layering_cases.cmake
cmake_minimum_required(VERSION 3.25)

# Libraries: "folder | target | kind | links". Each folder holds <leaf>.hpp,
# which includes the headers of its links, and <leaf>.cpp unless INTERFACE.
set(libraries
  "core/base       | base            | STATIC    |"
  "core/synth      | synth           | STATIC    | base"
  "core/pcm        | pcm             | STATIC    | base"
  "platform/audio  | platform_audio  | STATIC    | base"
  "platform/midi   | platform_midi   | INTERFACE | base"
  "platform/window | platform_window | STATIC    | base"
  "platform/vst3   | platform_vst3   | STATIC    | base"
  "engine/editor   | engine_editor   | STATIC    | synth"
  "engine/service  | engine_service  | STATIC    | synth pcm platform_audio platform_midi"
  "kit/data        | kit_data        | STATIC    | base"
  "kit/ui          | kit_ui          | STATIC    | base platform_window"
  "app/state       | app_state       | STATIC    | synth kit_ui"
  "app/workbench   | app_workbench   | STATIC    | app_state kit_ui"
  "app/plugin      | app_plugin      | MODULE    | app_workbench engine_editor platform_vst3"
)
# Programs: "folder | target | links". <leaf>.cpp includes <leaf>.hpp, a header
# no library owns, which includes the headers of the links.
set(programs
  "app/program | program    | app_workbench engine_service platform_window"
  "tests/synth | synth_test | synth"
)
# A header in a folder that no library owns.
set(loose_header core/loose/loose.hpp)
# Headers of feature folders inside a library's folder: "file | includes".
set(feature_headers
  "app/workbench/text/text.hpp           |"
  "app/workbench/graph/graph.hpp         | app/workbench/text/text.hpp"
  "app/workbench/inspector/inspector.hpp | app/workbench/graph/graph.hpp"
  "app/workbench/scope/scope.hpp         | app/workbench/graph/graph.hpp"
)
# The scratch tree's own orders of feature folders, in place of the project's.
set(orders [=[
set(VT_LAYERING_ORDERED_FOLDERS kit/ app/workbench/)
set(VT_LAYERING_ORDER_kit "ui | below data" "data | draws with ui")
set(VT_LAYERING_ORDER_app_workbench
  "text | the lowest"
  "graph | over text"
  "* | every other folder, beside each other")
]=])

# The project's own orders of the folders named here, in place of the
# scratch tree's: the feature folders of app/, app/program/ and
# core/synth_host/ as the project places them, each holding one header.
set(project_orders [=[
set(VT_LAYERING_ORDERED_FOLDERS app/ app/program/ core/synth_host/)
]=])
set(project_order_headers
  "app/program_state/program_state.hpp                |"
  "app/program_shell/program_shell.hpp                | app/program_state/program_state.hpp"
  "app/acceptance/acceptance.hpp                      | app/program_shell/program_shell.hpp"
  "app/program/entry/entry.hpp                        | app/acceptance/acceptance.hpp"
  "app/program/update_launcher/update_launcher.hpp    |"
  "core/synth_host/input/input.hpp                    |"
  "core/synth_host/host_state/state.hpp                    |"
  "core/synth_host/runtime/runtime.hpp                | core/synth_host/host_state/state.hpp"
)
if(GROUP STREQUAL "project_order")
  set(orders "${project_orders}")
  list(APPEND feature_headers ${project_order_headers})
endif()

# Cases, in four groups that run side by side:
#   "file | include it gains | link added (target library) | fault text"
# A fault text ending in "(" stops where the fault gives its reason.
# Folder rules, whatever is linked.
set(folder_rule_cases
  "core/pcm/pcm.cpp | engine/editor/editor.hpp | pcm engine_editor | core/pcm/pcm.cpp includes \"engine/editor/editor.hpp\": core/ never includes engine/ ("
  "core/pcm/pcm.cpp | app/state/state.hpp | pcm app_state | core/pcm/pcm.cpp includes \"app/state/state.hpp\": core/ never includes app/ ("
  "core/pcm/pcm.cpp | kit/ui/ui.hpp | pcm kit_ui | core/pcm/pcm.cpp includes \"kit/ui/ui.hpp\": core/ never includes kit/ ("
  "core/pcm/pcm.hpp | platform/audio/audio.hpp | pcm platform_audio | core/pcm/pcm.hpp includes \"platform/audio/audio.hpp\": core/ never includes platform/audio/ ("
  "core/pcm/pcm.cpp | platform/midi/midi.hpp | pcm platform_midi | core/pcm/pcm.cpp includes \"platform/midi/midi.hpp\": core/ never includes platform/midi/ ("
  "core/pcm/pcm.cpp | platform/window/window.hpp | pcm platform_window | core/pcm/pcm.cpp includes \"platform/window/window.hpp\": core/ never includes platform/window/ ("
  "core/pcm/pcm.cpp | platform/vst3/vst3.hpp | pcm platform_vst3 | core/pcm/pcm.cpp includes \"platform/vst3/vst3.hpp\": core/ never includes platform/vst3/ ("
  "platform/audio/audio.cpp | core/pcm/pcm.hpp | platform_audio pcm | platform/audio/audio.cpp includes \"core/pcm/pcm.hpp\": platform/ never includes core/ save core/base/ ("
  "platform/audio/audio.hpp | core/synth/synth.hpp | platform_audio synth | platform/audio/audio.hpp includes \"core/synth/synth.hpp\": platform/ never includes core/ save core/base/ ("
  "platform/vst3/vst3.cpp | engine/editor/editor.hpp | platform_vst3 engine_editor | platform/vst3/vst3.cpp includes \"engine/editor/editor.hpp\": platform/ never includes engine/ ("
  "platform/window/window.cpp | kit/data/data.hpp | platform_window kit_data | platform/window/window.cpp includes \"kit/data/data.hpp\": platform/ never includes kit/ ("
  "platform/audio/audio.cpp | app/state/state.hpp | platform_audio app_state | platform/audio/audio.cpp includes \"app/state/state.hpp\": platform/ never includes app/ ("
  "kit/data/data.cpp | core/synth/synth.hpp | kit_data synth | kit/data/data.cpp includes \"core/synth/synth.hpp\": kit/ never includes core/synth/ ("
  "kit/data/data.cpp | engine/editor/editor.hpp | kit_data engine_editor | kit/data/data.cpp includes \"engine/editor/editor.hpp\": kit/ never includes engine/ ("
  "kit/data/data.hpp | app/state/state.hpp | kit_data app_state | kit/data/data.hpp includes \"app/state/state.hpp\": kit/ never includes app/ ("
  "app/state/state.cpp | engine/editor/editor.hpp | app_state engine_editor | app/state/state.cpp includes \"engine/editor/editor.hpp\": app/state/ never includes engine/ ("
  "app/state/state.cpp | platform/window/window.hpp | app_state platform_window | app/state/state.cpp includes \"platform/window/window.hpp\": app/state/ never includes platform/window/ ("
  "app/state/state.cpp | platform/vst3/vst3.hpp | app_state platform_vst3 | app/state/state.cpp includes \"platform/vst3/vst3.hpp\": app/state/ never includes platform/vst3/ ("
  "app/workbench/workbench.cpp | engine/service/service.hpp | app_workbench engine_service | app/workbench/workbench.cpp includes \"engine/service/service.hpp\": app/workbench/ never includes engine/ ("
  "app/workbench/workbench.cpp | platform/window/window.hpp | app_workbench platform_window | app/workbench/workbench.cpp includes \"platform/window/window.hpp\": app/workbench/ never includes platform/window/ ("
  "app/workbench/workbench.cpp | platform/vst3/vst3.hpp | app_workbench platform_vst3 | app/workbench/workbench.cpp includes \"platform/vst3/vst3.hpp\": app/workbench/ never includes platform/vst3/ ("
  "app/plugin/plugin.cpp | engine/service/service.hpp | app_plugin engine_service | app/plugin/plugin.cpp includes \"engine/service/service.hpp\": app/plugin/ never includes engine/ save engine/editor/ ("
  "app/plugin/plugin.cpp | platform/audio/audio.hpp | app_plugin platform_audio | app/plugin/plugin.cpp includes \"platform/audio/audio.hpp\": app/plugin/ never includes platform/audio/ ("
  "engine/service/service.cpp | app/state/state.hpp | engine_service app_state | engine/service/service.cpp includes \"app/state/state.hpp\": engine/ never includes app/ ("
  "engine/editor/editor.hpp | kit/ui/ui.hpp | engine_editor kit_ui | engine/editor/editor.hpp includes \"kit/ui/ui.hpp\": engine/ never includes kit/ ("
  "kit/ui/ui.hpp | <imgui.h> | | kit/ui/ui.hpp includes <imgui.h>: only ^kit/ui/toolkit/.*\\.cpp$ or ^platform/window/.*\\.cpp$ may ("
  "platform/window/window.hpp | <imgui_internal.h> | | platform/window/window.hpp includes <imgui_internal.h>: only ^kit/ui/toolkit/.*\\.cpp$ or ^platform/window/.*\\.cpp$ may ("
  "kit/data/data.cpp | <SDL.h> | | kit/data/data.cpp includes <SDL.h>: only ^platform/window/.*\\.cpp$ may ("
  "app/state/state.cpp | <GL/gl.h> | | app/state/state.cpp includes <GL/gl.h>: only ^platform/window/.*\\.cpp$ may ("
)
# Includes that climb, links, and includes of folders no library owns.
set(link_cases
  "core/synth/synth.cpp | ../base/base.hpp | | core/synth/synth.cpp includes \"../base/base.hpp\": no include climbs with \"..\" ("
  "core/synth/synth.hpp | core/synth/../base/base.hpp | | core/synth/synth.hpp includes \"core/synth/../base/base.hpp\": no include climbs with \"..\" ("
  "tests/synth/synth.hpp | ../../core/base/base.hpp | | tests/synth/synth.hpp includes \"../../core/base/base.hpp\": no include climbs with \"..\" ("
  "core/pcm/pcm.cpp | core/synth/synth.hpp | | core/pcm/pcm.cpp (pcm) includes \"core/synth/synth.hpp\" of synth, which pcm does not link"
  "core/base/base.hpp | core/synth/synth.hpp | | core/base/base.hpp (base) includes \"core/synth/synth.hpp\" of synth, which base does not link, and synth links base: core/base and core/synth include each other"
  "kit/ui/ui.cpp | platform/audio/audio.hpp | | kit/ui/ui.cpp (kit_ui) includes \"platform/audio/audio.hpp\" of platform_audio, which kit_ui does not link"
  "tests/synth/synth.hpp | core/pcm/pcm.hpp | | tests/synth/synth.hpp (synth_test) includes \"core/pcm/pcm.hpp\" of pcm, which synth_test does not link"
  "app/program/program.hpp | app/plugin/plugin.hpp | | app/program/program.hpp (program) includes \"app/plugin/plugin.hpp\" of app_plugin, which program does not link"
  "core/synth/synth.cpp | core/loose/loose.hpp | | core/synth/synth.cpp (synth) includes \"core/loose/loose.hpp\", whose folder no library owns"
  "tests/synth/synth.cpp | core/loose/loose.hpp | | tests/synth/synth.cpp (synth_test) includes \"core/loose/loose.hpp\", whose folder no library owns"
  "core/synth/synth.cpp | tests/synth/synth.hpp | | core/synth/synth.cpp (synth) includes \"tests/synth/synth.hpp\", whose folder no library owns"
  "app/state/state.cpp | app/program/program.hpp | | app/state/state.cpp (app_state) includes \"app/program/program.hpp\", whose folder no library owns"
  " | | base synth | the libraries link in a cycle: base -> synth -> base (folders core/base -> core/synth -> core/base depend on each other)"
)
# The orders of feature folders, whatever is linked.
set(order_cases
  "app/workbench/text/text.hpp | app/workbench/graph/graph.hpp | | app/workbench/text/text.hpp includes \"app/workbench/graph/graph.hpp\": app/workbench/text sits below app/workbench/graph in the order of app/workbench/ ("
  "app/workbench/text/text.cpp | app/workbench/scope/scope.hpp | | app/workbench/text/text.cpp includes \"app/workbench/scope/scope.hpp\": app/workbench/text sits below app/workbench/scope in the order of app/workbench/ ("
  "app/workbench/inspector/inspector.hpp | app/workbench/scope/scope.hpp | | app/workbench/inspector/inspector.hpp includes \"app/workbench/scope/scope.hpp\": app/workbench/inspector and app/workbench/scope share a rank in the order of app/workbench/ ("
  "kit/ui/ui.hpp | kit/data/data.hpp | kit_ui kit_data | kit/ui/ui.hpp includes \"kit/data/data.hpp\": kit/ui sits below kit/data in the order of kit/ ("
  "kit/extra/extra.hpp | kit/ui/ui.hpp | | kit/extra holds sources but has no place in the order of kit/ ("
)

# The project's orders of app/, app/program/ and core/synth_host/.
set(project_order_cases
  "app/program_state/program_state.hpp | app/program_shell/program_shell.hpp | | app/program_state/program_state.hpp includes \"app/program_shell/program_shell.hpp\": app/program_state sits below app/program_shell in the order of app/ ("
  "app/program_shell/program_shell.hpp | app/acceptance/acceptance.hpp | | app/program_shell/program_shell.hpp includes \"app/acceptance/acceptance.hpp\": app/program_shell sits below app/acceptance in the order of app/ ("
  "app/acceptance/acceptance.hpp | app/program/entry/entry.hpp | | app/acceptance/acceptance.hpp includes \"app/program/entry/entry.hpp\": app/acceptance sits below app/program in the order of app/ ("
  "app/program/entry/entry.hpp | app/program/update_launcher/update_launcher.hpp | | app/program/entry/entry.hpp includes \"app/program/update_launcher/update_launcher.hpp\": app/program/entry and app/program/update_launcher share a rank in the order of app/program/ ("
  "core/synth_host/host_state/state.hpp | core/synth_host/runtime/runtime.hpp | | core/synth_host/host_state/state.hpp includes \"core/synth_host/runtime/runtime.hpp\": core/synth_host/host_state sits below core/synth_host/runtime in the order of core/synth_host/ ("
  "core/synth_host/input/input.hpp | core/synth_host/host_state/state.hpp | | core/synth_host/input/input.hpp includes \"core/synth_host/host_state/state.hpp\": core/synth_host/input sits below core/synth_host/host_state in the order of core/synth_host/ ("
  "app/program/extra/extra.hpp | app/program/entry/entry.hpp | | app/program/extra holds sources but has no place in the order of app/program/ ("
)

set(source ${WORK}/source)
set(build ${WORK}/build)

# "a | b | c" -> the list of fields, trimmed, empty ones kept.
function(split_fields row out)
  string(STRIP "${row}" row)
  string(REGEX REPLACE "[ \t]*\\|[ \t]*" ";" fields "${row}")
  set(${out} "${fields}" PARENT_SCOPE)
endfunction()

function(leaf_header folder out)
  get_filename_component(leaf ${folder} NAME)
  set(${out} ${folder}/${leaf}.hpp PARENT_SCOPE)
endfunction()

# Writes the clean scratch tree, with `extra_link` ("target library") added.
function(write_tree extra_link)
  file(REMOVE_RECURSE ${source})
  string(REGEX MATCHALL "[^ ]+" extra_link "${extra_link}")
  set(top "cmake_minimum_required(VERSION 3.25)\nproject(scratch LANGUAGES CXX)\n")
  string(APPEND top "include(${LAYERING_MODULE})\n")
  foreach(row IN LISTS libraries)
    split_fields("${row}" fields)
    list(GET fields 0 folder)
    list(GET fields 1 target)
    list(GET fields 2 kind)
    list(GET fields 3 links)
    set(header_of_${target} ${folder})
  endforeach()
  foreach(row IN LISTS libraries programs)
    split_fields("${row}" fields)
    list(GET fields 0 folder)
    list(GET fields 1 target)
    list(LENGTH fields count)
    if(count EQUAL 4)
      list(GET fields 2 kind)
      list(GET fields 3 links)
    else()
      set(kind EXECUTABLE)
      list(GET fields 2 links)
    endif()
    string(REGEX MATCHALL "[^ ]+" links "${links}")
    get_filename_component(leaf ${folder} NAME)
    set(header "#pragma once\n")
    foreach(link IN LISTS links)
      leaf_header(${header_of_${link}} included)
      string(APPEND header "#include \"${included}\"\n")
    endforeach()
    if(extra_link)
      list(GET extra_link 0 extra_target)
      if(extra_target STREQUAL target)
        list(GET extra_link 1 extra_library)
        list(APPEND links ${extra_library})
      endif()
    endif()
    file(WRITE ${source}/${folder}/${leaf}.hpp "${header}")
    set(sources ${leaf}.cpp)
    set(scope PUBLIC)
    if(kind STREQUAL "INTERFACE")
      set(sources "")
      set(scope INTERFACE)
    else()
      file(WRITE ${source}/${folder}/${leaf}.cpp "#include \"${folder}/${leaf}.hpp\"\n")
    endif()
    if(kind STREQUAL "EXECUTABLE")
      set(rules "add_executable(${target} ${sources})\n")
      set(scope PRIVATE)
    else()
      set(rules "add_library(${target} ${kind} ${sources})\n")
    endif()
    if(links)
      list(JOIN links " " links)
      string(APPEND rules "target_link_libraries(${target} ${scope} ${links})\n")
    endif()
    file(WRITE ${source}/${folder}/CMakeLists.txt "${rules}")
    string(APPEND top "add_subdirectory(${folder})\n")
  endforeach()
  file(WRITE ${source}/${loose_header} "#pragma once\n")
  foreach(row IN LISTS feature_headers)
    split_fields("${row}" fields)
    list(GET fields 0 header)
    list(GET fields 1 included)
    set(text "#pragma once\n")
    if(included)
      string(APPEND text "#include \"${included}\"\n")
    endif()
    file(WRITE ${source}/${header} "${text}")
  endforeach()
  string(APPEND top "${orders}")
  file(WRITE ${source}/CMakeLists.txt "${top}")
endfunction()

# Configures the scratch tree; leaves the exit code and all output.
function(configure result_out output_out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${source} -B ${build} "-G${GENERATOR}"
      -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${result_out} ${result} PARENT_SCOPE)
  set(${output_out} "${output}" PARENT_SCOPE)
endfunction()

set(failures "")

write_tree("")
configure(result output)
if(NOT result EQUAL 0 OR output MATCHES "Layering")
  string(REPLACE "\n" "\n    " output "${output}")
  list(APPEND failures "the clean tree is refused:\n    ${output}")
endif()

foreach(case IN LISTS ${GROUP}_cases)
  split_fields("${case}" fields)
  list(GET fields 0 file)
  list(GET fields 1 include)
  list(GET fields 2 link)
  list(GET fields 3 expected)
  write_tree("${link}")
  if(file AND include MATCHES "^<")
    file(APPEND ${source}/${file} "#include ${include}\n")
  elseif(file)
    file(APPEND ${source}/${file} "#include \"${include}\"\n")
  endif()
  configure(result output)
  # The one fault's text: all of it, or up to its reason when the case ends at "(".
  set(fault "")
  if(output MATCHES "Layering: 1 fault\\(s\\):[ \n]*\\* ([^\n]*)")
    set(fault "${CMAKE_MATCH_1}")
    if(expected MATCHES "\\($")
      string(FIND "${fault}" "(" end)
      string(SUBSTRING "${fault}" 0 ${end} fault)
      string(APPEND fault "(")
    endif()
  endif()
  if(result EQUAL 0 OR NOT fault STREQUAL expected)
    set(change "${file} including \"${include}\"")
    if(NOT file)
      set(change "linking ${link}")
    endif()
    string(REPLACE "\n" "\n    " output "${output}")
    list(APPEND failures "${change} should give the one fault\n    ${expected}\n  got:\n    ${output}")
  endif()
endforeach()

if(failures)
  list(LENGTH failures count)
  list(JOIN failures "\n\n" text)
  message(FATAL_ERROR "${count} layering case(s) failed:\n\n${text}")
endif()
list(LENGTH ${GROUP}_cases count)
message(STATUS "layering: the clean tree configures; ${count} faulty trees are refused")
