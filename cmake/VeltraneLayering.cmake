# Layering, checked once the whole project is configured. Every quoted include
# of the project's own files is read; configure stops on an include that climbs
# with "..", one that a folder rule below forbids or that goes up the order of
# the feature folders (whatever is linked), one of a library folder that the
# including target neither is nor links (directly or through what it links),
# one of a folder that no library owns, and on libraries that link in a cycle.
# A library owns its folder and every folder below it that no other library
# owns. An executable answers for its sources and for the unowned headers they
# include from its own folder or from the program folders.
# The project root is PROJECT_SOURCE_DIR, so any project may include this file.

# Top-level folders whose includes are read: library folders, program folders.
set(VT_LAYERING_LIBRARY_FOLDERS core platform engine kit app)
set(VT_LAYERING_PROGRAM_FOLDERS tests bench examples)

# What a folder never includes, whatever it links. One rule per line:
#   "files under | never include | except | why"
set(VT_LAYERING_RULES
  "core/ | engine/ app/ kit/ platform/audio/ platform/midi/ platform/window/ platform/vst3/ | | core knows no program, device, window or host"
  "platform/ | core/ engine/ kit/ app/ | core/base/ | a platform adapter rests on core/base alone"
  "kit/ | core/synth/ engine/ app/ | | the UI kit knows no synthesizer"
  "app/state/ app/workbench/ | engine/ platform/window/ platform/vst3/ | | state and views serve both the program and the plug-in"
  "app/plugin/ | engine/ platform/audio/ | engine/editor/ | the plug-in lives in the host, which owns the audio"
  "engine/ | app/ kit/ | | the engine service knows nothing of what shows it"
)

# The order of the feature folders of each folder below, lowest first: a file
# includes from its own feature folder or from one lower in the order, never
# from one higher, whatever is linked. So two feature folders never include
# each other, and a new folder gets its place before its code. One table per
# folder, VT_LAYERING_ORDER_<folder, / written _>, one row per rank:
#   "folders | why it sits there"
# Folders of one rank never include each other. "*" stands for every folder
# the table does not name (the folders that a feature adds one at a time, each
# beside the others). A feature folder holding sources that no row places is
# refused, so every folder is placed when it arrives.
set(VT_LAYERING_ORDERED_FOLDERS
  core/ core/fx/ core/synth/ core/synth_host/ engine/ app/ app/program/ app/workbench/ app/views/ app/plugin/ kit/ kit/ui/ kit/update/)

set(VT_LAYERING_ORDER_core
  "base | the project-wide helpers everything rests on"
  "math | the engine's own transcendental functions, on base alone"
  "json | the JSON document rules, generic"
  "binary | the binary document rules, generic"
  "storage | the synthesis budget, reservations and shared backing"
  "digest | SHA-256 and the digests of documents"
  "sync | the lock-free channels between control threads and the audio thread"
  "dsp | numeric foundations: tables and reads"
  "fft | the FFT"
  "filter | filter design"
  "interval | interval arithmetic and periodic bounds, over the FFT and the budget"
  "midi | the MIDI byte stream, knowing no synthesizer"
  "pcm | PCM samples and WAV files"
  "codec | decoding audio files into PCM"
  "rhythm | musical time, knowing no synthesizer"
  "audio_device | frame clock, render-ahead and scope over the channels, knowing no synthesizer"
  "fx | the effect graph and units, over the numeric foundations"
  "synth | the synthesizer: patches, compiler, voices, engine, projects, over the effects it plays"
  "sound | the sealed sound of a compiled patch and its effects, and the editing of sounds"
  "synth_host | the plug-in's host state and synthesis runtime, which plays sounds"
)
set(VT_LAYERING_ORDER_core_fx
  "kernels | the numeric kernels the units share: crossovers, windowed sinc, resonance peaks"
  "oversample | the oversamplers and their filter design, over the kernels"
  "plans | the storage plans and resolved ranges of the units for a rate, known before any is built"
  "kinds | the effect kinds, one descriptor per folder, their parameter keys and processors, over the plans"
  "graph | effect documents, parameters, validation, latency and compilation, over the kinds"
  "units | the effect units, over the graph's settings and parameter bindings"
  "runtime | the running effect graph: each kind bound to its unit, processing and hand-over"
)
set(VT_LAYERING_ORDER_core_synth
  "kinds | the vocabulary every layer reads: node kinds, ports, parameter keys"
  "params | the parameter catalogue and authored values of the kinds"
  "tuning | tunings and their key-frequency tables"
  "patch | the patch document, its records and JSON, over kinds, parameters and tunings"
  "performance | the global controls and per-voice performance signals a patch sets"
  "sources | the sound assets a patch carries and their preparation"
  "compile | the compiler: a patch becomes a program with its storage planned"
  "presets | the built-in preset patches, which compile"
  "phase | phase reconstruction of the sync wave laws, which the nodes read"
  "nodes | the node processors of a compiled program"
  "voice | the voice pool, held keys and voice bank"
  "runtime | the modular voice: a program's nodes rendered per voice"
  "musical_clock | the musical clock that instruments and the engine keep"
  "instruments | the instrument-source interface, the modular host and the built-in models"
  "engine | the render core: tracks of instruments, commands, playback"
  "project | scenes, takes, projects, recording and offline render, above the engine"
  "automation | automation lanes of recorded projects and the automation file"
  "tempo_map | tempo maps of projects and the tempo file, which carries automation"
  "control_replay | revisions of a playing project's controls, checked against its automation"
)
set(VT_LAYERING_ORDER_core_synth_host
  "input | the view of one host block the runtime renders, which the plug-in implements over the host's data"
  "host_state | the host state: its document and codec, validation, bindings and replacement, the live controls and their value laws"
  "runtime | the synthesis runtime of a plug-in instance: sessions built from the state, rendering host blocks"
)
set(VT_LAYERING_ORDER_engine
  "editor | the plug-in editor's session over the host state, on core alone, which the plug-in links"
  "files | small file records: preferences, preset headers, WAV writes, sound files"
  "saved_controls | commands to a replaying performance's saved controls, and their replies"
  "session | session records, command targets, the control graph and observation"
  "midi | MIDI input into the running session"
  "recording | a recording session collected into a performance project"
  "replay | the replay of a performance on the device"
  "output | the device callback and output worker"
  "service | the service's shared record, the handles the program owns and its client"
  "library | the preset library on disk"
  "preview | the preview render of a sound"
  "lanes | background work: the worker pool and the library-side jobs"
  "performance | the open performance and its tasks, run on the lanes"
  "worker | the engine worker thread driving the session on the audio device"
  "text_form | the text form of commands, settings and errors that acceptance fixtures store"
  "fixtures | engine commands and sounds the acceptance fixtures play, with their preview render"
)
set(VT_LAYERING_ORDER_app
  "state | document state, app actions and the engine interface, shared by program and plug-in"
  "workbench | the canvas, panels, editors and effect pages the program and the plug-in share"
  "views | the program's own windows, over the workbench"
  "program_state | the standalone program's state around the engine service and its actions, which the shell draws"
  "program_shell | the standalone program's shell: the frame that draws and drives its state, and its native loop"
  "acceptance | the acceptance mode, driving the program's frames headless, which the program's entry runs"
  "program plugin | the two deliverables, the program's entry and the plug-in: neither includes the other"
)
set(VT_LAYERING_ORDER_app_program
  "entry update_launcher | the program's entry and the update launcher beside it: neither includes the other"
)
set(VT_LAYERING_ORDER_app_workbench
  "edits | the edit records the workbench emits"
  "glyphs | module glyphs, curve samplers and the workbench row of each node kind"
  "text | the texts and list rules every panel shares"
  "keyboard | the piano keyboard widget"
  "preview | the response previews of the modules' settings that the canvas shows"
  "graph | the graph canvas and its window"
  "panels | the workspace panes and the exact number field the editors and pages build on"
  "* | the editors and effect pages, one folder each, around the canvas and the panels"
)
set(VT_LAYERING_ORDER_app_views
  "common | the texts, frame presets and floating window frame every window draws with"
  "access | the accessible descriptions of the widgets the windows paint, in the interface language"
  "about | the about dialog and its version row: the settings sheet shows both, the menu bar opens it"
  # The windows, side by side: menu_bar (the main menu bar and its rows),
  # settings (the settings sheet), voice_performance (its window's frame),
  # module_inspector (the topology window, the signal boundaries card),
  # library (category tabs, sound list, panel frame), sources (the wavetable
  # preview), variations (the target rows and the form), audio_status (the
  # audio button's details card), workspace (the sound workspace and its toolbar); a new window is one more.
  "tempo_map | the tempo plot's handle rule, which the automation window's plots thin their vertices by"
  "menu_bar settings voice_performance module_inspector library sources variations audio_status workspace * | the program's windows, one folder each: none includes another"
)
set(VT_LAYERING_ORDER_app_plugin
  "strings | the texts the plug-in gives its host"
  "com | the interface objects, locks and thread identity of every host call"
  "expression | the note expressions the plug-in offers"
  "input | the host's event and parameter input of a block"
  "bridge | the messages between processor, controller and editor, and their endpoint"
  "processor | the audio processor"
  "editor | the editor view the controller opens: the workbench, drawn by the raster renderer"
  "controller | the edit controller"
  "view | the editor view a host opens: its X11 window, frames, input and clipboard (and createView)"
  "factory | the plug-in factory, which makes processor and controller"
)
set(VT_LAYERING_ORDER_kit
  "ui | generic UI over the GUI toolkit"
  "data | the node-graph and routing-graph widgets, over ui"
  "raster update | the CPU renderer of the toolkit's frames, and the updater (no synthesizer types)"
)
set(VT_LAYERING_ORDER_kit_ui
  "toolkit | the one boundary to the GUI toolkit, under every other folder"
  "input_sequence | ordered input, a plug-in of the toolkit"
  "theme | the themes and colours"
  "i18n | the catalogue of localised texts"
  "icons | the icon font and its glyphs"
  "text | text layout and painting"
  "cjk_data | the built-in CJK font, made at build time and handed to the text layer"
  "motion | animations and transitions, over the theme"
  "controls | buttons, fields, sliders and panes"
  "menu | menus and their items"
  "inputs | the numeric fields and inputs built on the controls"
  "chrome | the window chrome"
  "dialogs | dialogs and toasts"
  "headless native | what runs the frames: without a window, or in the platform window"
)
set(VT_LAYERING_ORDER_kit_update
  "release | the release feed, its client, endpoints and versions"
  "settings | the update settings file and its lock"
  "download | the installer download and its verification"
  "handoff | the hand-off to the update launcher and the installer's reveal"
  "jobs | the updater's shared state and the jobs that publish into it"
  "ui | the update dialog and its menu entry"
)

# Outside headers that only some files include, whatever is linked: the GUI
# toolkit's and the window system's types stay behind the kit's private sources
# and the window adapter, so public headers name neither. One rule per line:
#   "header patterns | files that may include them | why"
# Patterns are blank-separated regexes over the <...> include and over the
# file's path from the project root.
set(VT_LAYERING_SYSTEM_RULES
  "^imgui[^/]*\\.h$ ^backends/imgui_impl | ^kit/ui/toolkit/.*\\.cpp$ ^platform/window/.*\\.cpp$ | the GUI toolkit is reached through kit/ui/toolkit"
  "^SDL[^/]*\\.h$ ^SDL2/ ^GL/ ^GLES | ^platform/window/.*\\.cpp$ | only the window adapter knows SDL and OpenGL"
  "^xcb/ ^xkbcommon/ | ^platform/vst3/x11/.*\\.cpp$ ^tests/ ^bench/ | only the editor's child window knows X11"
  "^atk/ ^atk-bridge\\.h$ ^atspi/ | ^platform/accessibility/posix/.*\\.cpp$ | only the accessibility bridge knows ATK"
  "^windows\\.h$ ^win[a-z0-9]*\\.h$ ^io\\.h$ ^shlobj\\.h$ ^knownfolders\\.h$ ^objbase\\.h$ ^shellapi\\.h$ | ^platform/[^/]+/win32/ | only the Windows forms of the platform areas know the Windows interfaces"
  "^unistd\\.h$ ^sys/ ^pthread\\.h$ ^fcntl\\.h$ ^dlfcn\\.h$ ^spawn\\.h$ ^dirent\\.h$ ^pwd\\.h$ ^poll\\.h$ ^signal\\.h$ ^sched\\.h$ ^linux/ | ^platform/[^/]+/posix/ ^platform/fs/win32/handles\\.cpp$ ^platform/process/win32/hold_pipe\\.cpp$ ^platform/process/win32/standard_streams\\.cpp$ ^platform/audio/ ^platform/vst3/x11/ ^app/program/update_launcher/ ^app/acceptance/areas/ | only the Linux forms of the platform areas know POSIX (the named areas and files of the program and its updater are not split into forms yet, and handles.cpp, hold_pipe.cpp and standard_streams.cpp take the C runtime's own fcntl.h on Windows)"
)

# Faults of the system-header rules in the library folders' files `tree`.
function(_vt_layering_system_faults tree out)
  set(faults "")
  foreach(rule IN LISTS VT_LAYERING_SYSTEM_RULES)
    string(REPLACE "|" ";" fields "${rule}")
    list(GET fields 0 headers)
    list(GET fields 1 allowed)
    list(GET fields 2 why)
    string(REGEX MATCHALL "[^ \t]+" headers "${headers}")
    string(REGEX MATCHALL "[^ \t]+" allowed "${allowed}")
    string(STRIP "${why}" why)
    list(JOIN headers "|" header_regex)
    list(JOIN allowed "|" allowed_regex)
    list(JOIN allowed " or " allowed_text)
    foreach(file IN LISTS tree)
      if(file MATCHES "${allowed_regex}")
        continue()
      endif()
      file(STRINGS ${PROJECT_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
      foreach(line IN LISTS lines)
        if(NOT line MATCHES "<([^>]+)>")
          continue()
        endif()
        set(include ${CMAKE_MATCH_1})
        if(include MATCHES "${header_regex}")
          list(APPEND faults "${file} includes <${include}>: only ${allowed_text} may (${why})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${faults}" PARENT_SCOPE)
endfunction()

# All targets defined in `dir` and the folders below it.
function(_vt_layering_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _vt_layering_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# "^(a/|b/)" for the folder prefixes `prefixes` (blank-separated), or "" when
# there are none; CMAKE_MATCH_1 then names the prefix that matched.
function(_vt_layering_prefix_regex prefixes out)
  string(REGEX MATCHALL "[^ \t]+" prefixes "${prefixes}")
  foreach(prefix IN LISTS prefixes)
    if(NOT prefix MATCHES "^[A-Za-z0-9_-]+(/[A-Za-z0-9_-]+)*/$")
      message(FATAL_ERROR "Layering: rule prefix \"${prefix}\" is not a folder ending in /")
    endif()
  endforeach()
  set(regex "")
  if(prefixes)
    list(JOIN prefixes "|" regex)
    set(regex "^(${regex})")
  endif()
  set(${out} "${regex}" PARENT_SCOPE)
endfunction()

# Reads VT_LAYERING_RULES into _vt_rules (indices) and, per index i,
# _vt_rule_<i>_files, _vt_rule_<i>_includes, _vt_rule_<i>_except (regexes),
# _vt_rule_<i>_allowed (the exceptions as a list) and _vt_rule_<i>_why.
function(_vt_layering_compile_rules)
  set(indices "")
  set(index 0)
  foreach(rule IN LISTS VT_LAYERING_RULES)
    string(REPLACE "|" ";" fields "${rule}")
    list(LENGTH fields count)
    if(NOT count EQUAL 4)
      message(FATAL_ERROR "Layering: rule \"${rule}\" needs four fields separated by |")
    endif()
    list(GET fields 0 files)
    list(GET fields 1 includes)
    list(GET fields 2 except)
    list(GET fields 3 why)
    string(REGEX MATCHALL "[^ \t]+" allowed "${except}")
    _vt_layering_prefix_regex("${files}" files)
    _vt_layering_prefix_regex("${includes}" includes)
    _vt_layering_prefix_regex("${except}" except)
    string(STRIP "${why}" why)
    set(_vt_rule_${index}_files "${files}" PARENT_SCOPE)
    set(_vt_rule_${index}_includes "${includes}" PARENT_SCOPE)
    set(_vt_rule_${index}_except "${except}" PARENT_SCOPE)
    set(_vt_rule_${index}_why "${why}" PARENT_SCOPE)
    set(_vt_rule_${index}_allowed "${allowed}" PARENT_SCOPE)
    list(APPEND indices ${index})
    math(EXPR index "${index} + 1")
  endforeach()
  set(_vt_rules ${indices} PARENT_SCOPE)
endfunction()

# Sets _vt_owner_<folder>, in the caller's scope where it is kept, to the
# libraries owning `folder` (relative to the project root): those of the
# nearest enclosing library folder.
function(_vt_layering_owner folder)
  set(dir ${folder})
  set(owners "")
  while(NOT dir STREQUAL "")
    get_property(owners GLOBAL PROPERTY _VT_LAYERING_DIR_${dir})
    if(owners)
      break()
    endif()
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
  set(_vt_owner_${folder} "${owners}" PARENT_SCOPE)
endfunction()

# Reads the order tables into, per ordered folder index i, _vt_order_<i>_at
# (the folder), _vt_order_<i>_rank_<folder> (the rank of each named folder),
# _vt_order_<i>_other (the rank of "*", or empty) and _vt_order_<i>_name (the
# table's variable); _vt_orders lists the indices.
function(_vt_layering_compile_orders)
  set(indices "")
  set(index 0)
  foreach(at IN LISTS VT_LAYERING_ORDERED_FOLDERS)
    if(NOT at MATCHES "^[A-Za-z0-9_-]+(/[A-Za-z0-9_-]+)*/$")
      message(FATAL_ERROR "Layering: ordered folder \"${at}\" is not a folder ending in /")
    endif()
    string(REGEX REPLACE "/$" "" name "${at}")
    string(REPLACE "/" "_" name "VT_LAYERING_ORDER_${name}")
    if(NOT DEFINED ${name})
      message(FATAL_ERROR "Layering: ${at} is ordered but ${name} is not set")
    endif()
    set(other "")
    set(rank 0)
    foreach(row IN LISTS ${name})
      string(REPLACE "|" ";" fields "${row}")
      list(LENGTH fields count)
      if(NOT count EQUAL 2)
        message(FATAL_ERROR "Layering: ${name} row \"${row}\" needs two fields separated by |")
      endif()
      list(GET fields 0 folders)
      string(REGEX MATCHALL "[^ \t]+" folders "${folders}")
      if(NOT folders)
        message(FATAL_ERROR "Layering: ${name} row \"${row}\" names no folder")
      endif()
      foreach(folder IN LISTS folders)
        if(folder STREQUAL "*")
          if(NOT other STREQUAL "")
            message(FATAL_ERROR "Layering: ${name} has \"*\" in two rows")
          endif()
          set(other ${rank})
        elseif(NOT folder MATCHES "^[A-Za-z0-9_-]+$")
          message(FATAL_ERROR "Layering: ${name} names \"${folder}\", which is not one folder")
        elseif(DEFINED rank_${index}_${folder})
          message(FATAL_ERROR "Layering: ${name} places ${folder} twice")
        else()
          set(rank_${index}_${folder} ${rank})
          set(_vt_order_${index}_rank_${folder} ${rank} PARENT_SCOPE)
        endif()
      endforeach()
      math(EXPR rank "${rank} + 1")
    endforeach()
    set(_vt_order_${index}_at ${at} PARENT_SCOPE)
    set(_vt_order_${index}_other "${other}" PARENT_SCOPE)
    set(_vt_order_${index}_name ${name} PARENT_SCOPE)
    list(APPEND indices ${index})
    math(EXPR index "${index} + 1")
  endforeach()
  set(_vt_orders ${indices} PARENT_SCOPE)
endfunction()

# Sets _vt_places_<folder>, in the caller's scope where it is kept, to the
# places of `folder` in the orders: "index:feature folder:rank" for each
# ordered folder it lies below, the rank "-" when no row places it.
function(_vt_layering_places folder)
  set(places "")
  foreach(index IN LISTS _vt_orders)
    set(at ${_vt_order_${index}_at})
    string(LENGTH "${at}" length)
    string(SUBSTRING "${folder}/" 0 ${length} head)
    if(NOT head STREQUAL at)
      continue()
    endif()
    string(SUBSTRING "${folder}/" ${length} -1 rest)
    if(NOT rest MATCHES "^([^/]+)/")
      continue()
    endif()
    set(feature ${CMAKE_MATCH_1})
    if(DEFINED _vt_order_${index}_rank_${feature})
      set(rank ${_vt_order_${index}_rank_${feature}})
    elseif(NOT _vt_order_${index}_other STREQUAL "")
      set(rank ${_vt_order_${index}_other})
    else()
      set(rank -)
    endif()
    list(APPEND places "${index}:${feature}:${rank}")
  endforeach()
  set(_vt_places_${folder} "${places}" PARENT_SCOPE)
endfunction()

# Depth-first walk of the links: leaves each target's link closure in the
# global property _VT_LAYERING_CLOSURE_<name> and each cycle met, as text, in
# _VT_LAYERING_CYCLES.
function(_vt_layering_visit target path)
  get_property(state GLOBAL PROPERTY _VT_LAYERING_STATE_${target})
  if(state STREQUAL "done")
    return()
  endif()
  if(state STREQUAL "active")
    list(FIND path ${target} start)
    list(SUBLIST path ${start} -1 cycle)
    list(APPEND cycle ${target})
    set(folders "")
    foreach(member IN LISTS cycle)
      get_property(folder GLOBAL PROPERTY _VT_LAYERING_FOLDER_${member})
      list(APPEND folders ${folder})
    endforeach()
    list(JOIN cycle " -> " cycle)
    list(JOIN folders " -> " folders)
    set_property(GLOBAL APPEND PROPERTY _VT_LAYERING_CYCLES
      "the libraries link in a cycle: ${cycle} (folders ${folders} depend on each other)")
    return()
  endif()
  set_property(GLOBAL PROPERTY _VT_LAYERING_STATE_${target} active)
  get_property(links GLOBAL PROPERTY _VT_LAYERING_LINKS_${target})
  set(closure ${links})
  foreach(link IN LISTS links)
    _vt_layering_visit(${link} "${path};${target}")
    get_property(below GLOBAL PROPERTY _VT_LAYERING_CLOSURE_${link})
    list(APPEND closure ${below})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set_property(GLOBAL PROPERTY _VT_LAYERING_CLOSURE_${target} ${closure})
  set_property(GLOBAL PROPERTY _VT_LAYERING_STATE_${target} done)
endfunction()

# Reads the quoted includes of `file` (relative to the project root) into
# _vt_includes_<file>, those naming a top-level folder, and _vt_climbs_<file>,
# those climbing with "..", in the caller's scope, where they are kept.
function(_vt_layering_includes file)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(includes "")
  set(climbs "")
  foreach(line IN LISTS lines)
    if(line MATCHES "\"([^\"]+)\"")
      set(include ${CMAKE_MATCH_1})
      if(include MATCHES "${_vt_climb_regex}")
        list(APPEND climbs ${include})
      elseif(include MATCHES "${_vt_read_regex}")
        list(APPEND includes ${include})
      endif()
    endif()
  endforeach()
  set(_vt_includes_${file} "${includes}" PARENT_SCOPE)
  set(_vt_climbs_${file} "${climbs}" PARENT_SCOPE)
endfunction()

# The project targets a target links: link items naming a target of the
# project (aliases resolved, link-only wrappers removed).
function(_vt_layering_links target out)
  get_target_property(type ${target} TYPE)
  set(items "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(items ${target} LINK_LIBRARIES)
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  set(links "")
  foreach(item IN LISTS items interface)
    if(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(item MATCHES "[$<>]" OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    get_property(known GLOBAL PROPERTY _VT_LAYERING_KNOWN_${item})
    if(known)
      list(APPEND links ${item})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${out} ${links} PARENT_SCOPE)
endfunction()

function(vt_check_layering)
  set(root ${PROJECT_SOURCE_DIR})
  set(source_regex "\\.(c|cc|cpp|h|hh|hpp|inl|ipp)$")
  list(JOIN VT_LAYERING_LIBRARY_FOLDERS "|" library_tops)
  list(JOIN VT_LAYERING_PROGRAM_FOLDERS "|" program_tops)
  set(_vt_read_regex "^(${library_tops}|${program_tops})/")
  set(_vt_climb_regex "(^|/)\\.\\.(/|$)")
  set(program_regex "^(${program_tops})/")
  _vt_layering_compile_rules()
  _vt_layering_compile_orders()

  # The project's libraries and executables, their folders and links.
  _vt_layering_targets(${root} all_targets)
  set(targets "")
  foreach(target IN LISTS all_targets)
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH dir ${root} ${dir})
    # A library owns its folder, so none is taken from the root or outside it.
    if(dir MATCHES "^\\.\\./" OR (dir STREQUAL "" AND type MATCHES "LIBRARY$"))
      continue()
    endif()
    if(type MATCHES "LIBRARY$|^EXECUTABLE$")
      list(APPEND targets ${target})
      set_property(GLOBAL PROPERTY _VT_LAYERING_KNOWN_${target} TRUE)
      set_property(GLOBAL PROPERTY _VT_LAYERING_FOLDER_${target} ${dir})
    endif()
  endforeach()
  set(libraries "")
  set(executables "")
  foreach(target IN LISTS targets)
    _vt_layering_links(${target} links)
    set_property(GLOBAL PROPERTY _VT_LAYERING_LINKS_${target} ${links})
    get_target_property(type ${target} TYPE)
    get_property(dir GLOBAL PROPERTY _VT_LAYERING_FOLDER_${target})
    if(type STREQUAL "EXECUTABLE")
      list(APPEND executables ${target})
    else()
      list(APPEND libraries ${target})
      set_property(GLOBAL APPEND PROPERTY _VT_LAYERING_DIR_${dir} ${target})
    endif()
  endforeach()

  foreach(target IN LISTS libraries executables)
    _vt_layering_visit(${target} "")
  endforeach()
  get_property(cycles GLOBAL PROPERTY _VT_LAYERING_CYCLES)

  # Every source file of the library folders, and the files each library owns.
  set(globs "")
  foreach(top IN LISTS VT_LAYERING_LIBRARY_FOLDERS)
    list(APPEND globs ${root}/${top}/*)
  endforeach()
  file(GLOB_RECURSE tree RELATIVE ${root} ${globs})
  list(FILTER tree INCLUDE REGEX "${source_regex}")
  # Forms of another operating system, which this build neither compiles
  # nor links (their folders registered by the area that leaves them out).
  get_property(unbuilt GLOBAL PROPERTY VT_LAYERING_UNBUILT_FOLDERS)
  foreach(folder IN LISTS unbuilt)
    list(FILTER tree EXCLUDE REGEX "^${folder}/")
  endforeach()
  _vt_layering_system_faults("${tree}" system_faults)
  foreach(file IN LISTS tree)
    get_filename_component(folder ${file} DIRECTORY)
    if(NOT DEFINED _vt_owner_${folder})
      _vt_layering_owner(${folder})
    endif()
    foreach(owner IN LISTS _vt_owner_${folder})
      set_property(GLOBAL APPEND PROPERTY _VT_LAYERING_FILES_${owner} ${file})
    endforeach()
  endforeach()
  foreach(executable IN LISTS executables)
    get_target_property(dir ${executable} SOURCE_DIR)
    get_target_property(sources ${executable} SOURCES)
    set(files "")
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<" OR NOT source MATCHES "${source_regex}")
        continue()
      endif()
      if(NOT IS_ABSOLUTE ${source})
        set(source ${dir}/${source})
      endif()
      file(RELATIVE_PATH source ${root} ${source})
      if(NOT source MATCHES "^\\.\\./")
        list(APPEND files ${source})
      endif()
    endforeach()
    set_property(GLOBAL PROPERTY _VT_LAYERING_FILES_${executable} ${files})
  endforeach()

  # Links: every include of a library folder lands in the target's closure.
  # An executable follows the unowned headers of its own folder and of the
  # program folders, and answers for them too.
  set(link_faults "")
  set(walked "")
  foreach(target IN LISTS libraries executables)
    get_property(closure GLOBAL PROPERTY _VT_LAYERING_CLOSURE_${target})
    list(APPEND closure ${target})
    get_property(folder GLOBAL PROPERTY _VT_LAYERING_FOLDER_${target})
    set(is_executable FALSE)
    if(target IN_LIST executables)
      set(is_executable TRUE)
    endif()
    get_property(queue GLOBAL PROPERTY _VT_LAYERING_FILES_${target})
    set(seen ${queue})
    while(queue)
      list(POP_FRONT queue file)
      if(NOT EXISTS ${root}/${file})
        continue()
      endif()
      if(is_executable)
        list(APPEND walked ${file})
      endif()
      if(NOT DEFINED _vt_includes_${file})
        _vt_layering_includes(${file})
      endif()
      foreach(include IN LISTS _vt_includes_${file})
        get_filename_component(include_folder ${include} DIRECTORY)
        if(NOT DEFINED _vt_owner_${include_folder})
          _vt_layering_owner(${include_folder})
        endif()
        set(owners ${_vt_owner_${include_folder}})
        if(NOT owners)
          string(FIND "${include}" "${folder}/" in_own_folder)
          if(is_executable AND (include MATCHES "${program_regex}" OR in_own_folder EQUAL 0))
            if(NOT include IN_LIST seen)
              list(APPEND seen ${include})
              list(APPEND queue ${include})
            endif()
          else()
            list(APPEND link_faults
              "${file} (${target}) includes \"${include}\", whose folder no library owns")
          endif()
          continue()
        endif()
        set(linked FALSE)
        foreach(owner IN LISTS owners)
          if(owner IN_LIST closure)
            set(linked TRUE)
            break()
          endif()
        endforeach()
        if(linked)
          continue()
        endif()
        set(above "")
        foreach(owner IN LISTS owners)
          get_property(below GLOBAL PROPERTY _VT_LAYERING_CLOSURE_${owner})
          if(target IN_LIST below)
            list(APPEND above ${owner})
          endif()
        endforeach()
        list(JOIN owners " or " owner_text)
        set(fault "${file} (${target}) includes \"${include}\" of ${owner_text}, which ${target} does not link")
        if(above)
          list(GET above 0 owner)
          get_property(owner_folder GLOBAL PROPERTY _VT_LAYERING_FOLDER_${owner})
          string(APPEND fault ", and ${owner} links ${target}: ${folder} and ${owner_folder} include each other")
        endif()
        list(APPEND link_faults "${fault}")
      endforeach()
    endwhile()
  endforeach()

  # Whatever is linked: no climbing include, the folder rules and the orders.
  list(APPEND tree ${walked})
  list(REMOVE_DUPLICATES tree)
  set(rule_faults "")
  set(unplaced "")
  foreach(file IN LISTS tree)
    if(NOT EXISTS ${root}/${file})
      continue()
    endif()
    if(NOT DEFINED _vt_includes_${file})
      _vt_layering_includes(${file})
    endif()
    foreach(include IN LISTS _vt_climbs_${file})
      list(APPEND rule_faults
        "${file} includes \"${include}\": no include climbs with \"..\" (name it from the project root)")
    endforeach()
    get_filename_component(folder ${file} DIRECTORY)
    # The file's places in the orders: each must be placed, and each include
    # lands in the same feature folder or a lower rank.
    if(NOT DEFINED _vt_places_${folder})
      _vt_layering_places(${folder})
    endif()
    foreach(place IN LISTS _vt_places_${folder})
      string(REPLACE ":" ";" place "${place}")
      list(GET place 0 index)
      list(GET place 1 feature)
      list(GET place 2 rank)
      if(rank STREQUAL "-")
        set(at ${_vt_order_${index}_at})
        list(APPEND unplaced
          "${at}${feature} holds sources but has no place in the order of ${at} (add it to ${_vt_order_${index}_name})")
      endif()
    endforeach()
    foreach(include IN LISTS _vt_includes_${file})
      get_filename_component(include_folder ${include} DIRECTORY)
      if(NOT DEFINED _vt_places_${include_folder})
        _vt_layering_places(${include_folder})
      endif()
      foreach(place IN LISTS _vt_places_${folder})
        string(REPLACE ":" ";" place "${place}")
        list(GET place 0 index)
        list(GET place 1 feature)
        list(GET place 2 rank)
        if(rank STREQUAL "-")
          continue()
        endif()
        foreach(other IN LISTS _vt_places_${include_folder})
          string(REPLACE ":" ";" other "${other}")
          list(GET other 0 other_index)
          list(GET other 1 other_feature)
          list(GET other 2 other_rank)
          if(NOT other_index EQUAL index OR other_feature STREQUAL feature
             OR other_rank STREQUAL "-")
            continue()
          endif()
          set(at ${_vt_order_${index}_at})
          if(other_rank GREATER rank)
            list(APPEND rule_faults "${file} includes \"${include}\": ${at}${feature} sits below ${at}${other_feature} in the order of ${at} (a feature folder includes only from the folders below it)")
          elseif(other_rank EQUAL rank)
            list(APPEND rule_faults "${file} includes \"${include}\": ${at}${feature} and ${at}${other_feature} share a rank in the order of ${at} (folders of one rank never include each other)")
          endif()
        endforeach()
      endforeach()
    endforeach()
    # The rules holding for the file's folder, and the prefix each matched.
    if(NOT DEFINED rules_${folder})
      set(rules_${folder} "")
      foreach(rule IN LISTS _vt_rules)
        if("${folder}/" MATCHES "${_vt_rule_${rule}_files}")
          list(APPEND rules_${folder} ${rule})
          set(under_${rule}_${folder} ${CMAKE_MATCH_1})
        endif()
      endforeach()
    endif()
    foreach(include IN LISTS _vt_includes_${file})
      foreach(rule IN LISTS rules_${folder})
        if(NOT include MATCHES "${_vt_rule_${rule}_includes}")
          continue()
        endif()
        set(forbidden ${CMAKE_MATCH_1})
        if(_vt_rule_${rule}_except AND include MATCHES "${_vt_rule_${rule}_except}")
          continue()
        endif()
        set(save "")
        foreach(allowed IN LISTS _vt_rule_${rule}_allowed)
          string(FIND "${allowed}" "${forbidden}" at)
          if(at EQUAL 0)
            string(APPEND save " save ${allowed}")
          endif()
        endforeach()
        list(APPEND rule_faults "${file} includes \"${include}\": ${under_${rule}_${folder}} never includes ${forbidden}${save} (${_vt_rule_${rule}_why})")
      endforeach()
    endforeach()
  endforeach()

  # With a cycle the link closures are incomplete, so only the cycle is told.
  if(cycles)
    set(link_faults ${cycles})
  endif()
  list(REMOVE_DUPLICATES unplaced)
  set(faults ${unplaced} ${rule_faults} ${system_faults} ${link_faults})
  if(faults)
    list(LENGTH faults count)
    list(JOIN faults "\n  * " text)
    message(FATAL_ERROR "Layering: ${count} fault(s):\n  * ${text}\n"
      "A target includes only the libraries it links, and links downward only. Two folders that "
      "include each other are one design error, whether it shows as an include of a library not "
      "linked or as a link cycle: move what both need into a library below them.")
  endif()
endfunction()

# A script that only reads the tables (cmake/VeltraneLayout.cmake) includes
# this file too, with no project to check.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vt_check_layering)
endif()
