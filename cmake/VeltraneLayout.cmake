# Writes the folder orders of cmake/VeltraneLayering.cmake into the Markdown
# files that list them, or checks that they are written there as the tables
# say. Run as a script:
#   cmake -DROOT=<project> -DMODE=write|check [-DLAYERING=<tables>]
#         [-DFILES=<files, relative to ROOT>] -P cmake/VeltraneLayout.cmake
# LAYERING defaults to ROOT/cmake/VeltraneLayering.cmake and FILES to
# README.md and every docs/*.md. In a file, a block
#   <!-- order of engine/ (made by scripts/layout) -->
#   ...
#   <!-- end of order -->
# holds the order of one ordered folder in one sentence, and a block opened by
#   <!-- order of every folder (made by scripts/layout) -->
# holds every ordered folder's order, one item per rank with why it sits there.
# "write" rewrites what the blocks hold; "check" changes nothing and fails,
# naming the files, when a block differs from the tables. Either fails on a
# block that is not closed or that names a folder the tables do not order.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "Layout: ROOT is not set")
endif()
if(NOT MODE STREQUAL "write" AND NOT MODE STREQUAL "check")
  message(FATAL_ERROR "Layout: MODE must be write or check, not \"${MODE}\"")
endif()
if(NOT LAYERING)
  set(LAYERING "${ROOT}/cmake/VeltraneLayering.cmake")
endif()
if(NOT DEFINED FILES)
  file(GLOB docs RELATIVE "${ROOT}" "${ROOT}/docs/*.md")
  list(SORT docs)
  set(FILES README.md ${docs})
endif()

include("${LAYERING}")

set(_vt_width 76)

# Appends `_vt_text` to the variable named `_vt_out`, wrapped at the width,
# the first line starting with `_vt_first` and the others with `_vt_next`.
# (The parameters' names keep clear of the caller's variables.)
function(_vt_layout_wrap _vt_out _vt_text _vt_first _vt_next)
  string(REGEX REPLACE "[ \t\n]+" " " _vt_text "${_vt_text}")
  string(STRIP "${_vt_text}" _vt_text)
  string(REPLACE " " ";" _vt_words "${_vt_text}")
  set(_vt_result "${${_vt_out}}")
  set(_vt_line "${_vt_first}")
  set(_vt_bare TRUE)
  foreach(_vt_word IN LISTS _vt_words)
    string(LENGTH "${_vt_line} ${_vt_word}" _vt_length)
    if(_vt_bare)
      string(APPEND _vt_line "${_vt_word}")
      set(_vt_bare FALSE)
    elseif(_vt_length GREATER _vt_width)
      string(APPEND _vt_result "${_vt_line}\n")
      set(_vt_line "${_vt_next}${_vt_word}")
    else()
      string(APPEND _vt_line " ${_vt_word}")
    endif()
  endforeach()
  string(APPEND _vt_result "${_vt_line}\n")
  set(${_vt_out} "${_vt_result}" PARENT_SCOPE)
endfunction()

# Sets `folders_out` to the folders of a table row written in backquotes and
# joined by `joint` ("*" written `<...>`), and `why_out` to its reason.
function(_vt_layout_row row joint folders_out why_out)
  string(REPLACE "|" ";" fields "${row}")
  list(LENGTH fields count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "Layout: row \"${row}\" needs two fields separated by |")
  endif()
  list(GET fields 0 folders)
  list(GET fields 1 why)
  string(REGEX MATCHALL "[^ \t]+" folders "${folders}")
  set(named "")
  foreach(folder IN LISTS folders)
    if(folder STREQUAL "*")
      set(folder "<...>")
    endif()
    list(APPEND named "`${folder}`")
  endforeach()
  list(JOIN named "${joint}" named)
  string(STRIP "${why}" why)
  set(${folders_out} "${named}" PARENT_SCOPE)
  set(${why_out} "${why}" PARENT_SCOPE)
endfunction()

# The table variable of an ordered folder such as core/synth/.
function(_vt_layout_table at out)
  string(REGEX REPLACE "/$" "" name "${at}")
  string(REPLACE "/" "_" name "VT_LAYERING_ORDER_${name}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# One ordered folder's order in one sentence, lowest first.
function(_vt_layout_sentence at out)
  _vt_layout_table("${at}" table)
  set(ranks "")
  foreach(row IN LISTS ${table})
    _vt_layout_row("${row}" " beside " folders why)
    list(APPEND ranks "${folders}")
  endforeach()
  list(JOIN ranks ", " sentence)
  set(text "")
  _vt_layout_wrap(text "${sentence}." "" "")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Every ordered folder's order: an item per folder, a nested item per rank.
function(_vt_layout_every out)
  set(text "")
  foreach(at IN LISTS VT_LAYERING_ORDERED_FOLDERS)
    string(APPEND text "- `${at}`, lowest first:\n")
    _vt_layout_table("${at}" table)
    foreach(row IN LISTS ${table})
      _vt_layout_row("${row}" ", " folders why)
      _vt_layout_wrap(text "${folders}: ${why}" "  - " "    ")
    endforeach()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(_vt_open "<!-- order of ")
set(_vt_close "<!-- end of order -->")
set(_vt_drifted "")
foreach(file IN LISTS FILES)
  set(path "${ROOT}/${file}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Layout: ${file} does not exist")
  endif()
  file(READ "${path}" content)
  set(rest "${content}")
  set(written "")
  while(TRUE)
    string(FIND "${rest}" "${_vt_open}" start)
    if(start EQUAL -1)
      string(APPEND written "${rest}")
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${start} before)
    string(APPEND written "${before}")
    string(SUBSTRING "${rest}" ${start} -1 rest)
    string(FIND "${rest}" "\n" line_end)
    if(line_end EQUAL -1)
      message(FATAL_ERROR "Layout: ${file} ends inside an order block")
    endif()
    string(SUBSTRING "${rest}" 0 ${line_end} opening)
    math(EXPR after_opening "${line_end} + 1")
    string(SUBSTRING "${rest}" ${after_opening} -1 rest)
    if(opening MATCHES "^<!-- order of every folder \\(made by scripts/layout\\) -->$")
      _vt_layout_every(body)
    elseif(opening MATCHES "^<!-- order of ([^ ]+/) \\(made by scripts/layout\\) -->$")
      set(at "${CMAKE_MATCH_1}")
      list(FIND VT_LAYERING_ORDERED_FOLDERS "${at}" found)
      if(found EQUAL -1)
        message(FATAL_ERROR
          "Layout: ${file} lists the order of ${at}, which cmake/VeltraneLayering.cmake does not order")
      endif()
      _vt_layout_sentence("${at}" body)
    else()
      message(FATAL_ERROR "Layout: ${file} opens an order block with \"${opening}\", which is neither "
        "\"<!-- order of every folder (made by scripts/layout) -->\" nor "
        "\"<!-- order of <folder>/ (made by scripts/layout) -->\"")
    endif()
    string(FIND "${rest}" "${_vt_close}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "Layout: ${file} has \"${opening}\" without \"${_vt_close}\"")
    endif()
    string(SUBSTRING "${rest}" 0 ${end} held)
    if(held MATCHES "<!-- order of ")
      message(FATAL_ERROR "Layout: ${file} opens an order block inside another")
    endif()
    string(APPEND written "${opening}\n${body}${_vt_close}")
    string(LENGTH "${_vt_close}" close_length)
    math(EXPR after_close "${end} + ${close_length}")
    string(SUBSTRING "${rest}" ${after_close} -1 rest)
  endwhile()
  if(NOT written STREQUAL content)
    if(MODE STREQUAL "write")
      file(WRITE "${path}" "${written}")
      message(STATUS "Layout: wrote ${file}")
    else()
      list(APPEND _vt_drifted "${file}")
    endif()
  endif()
endforeach()

if(_vt_drifted)
  list(JOIN _vt_drifted ", " drifted)
  message(FATAL_ERROR "Layout: ${drifted} differ from the folder orders of "
    "cmake/VeltraneLayering.cmake; run scripts/layout to write them")
endif()
