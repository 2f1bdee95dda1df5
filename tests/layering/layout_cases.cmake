# The writer of the folder orders, run on a scratch tree: it writes the blocks
# of a README and a note from a small table, leaving the text around them as
# it was; its check passes on what it wrote and fails, naming both files, once
# the table gains a row; and it refuses a block that names an unordered folder
# or is never closed.
#   cmake -DLAYOUT=<VeltraneLayout.cmake> -DWORK=<folder> -P layout_cases.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")
function(expect what)
  if(NOT (${ARGN}))
    set(failures "${failures}\n  ${what}" PARENT_SCOPE)
  endif()
endfunction()

function(run mode out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DMODE=${mode}
      -DLAYERING=${WORK}/tables.cmake "-DFILES=README.md;docs/note.md" -P ${LAYOUT}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out}_result "${result}" PARENT_SCOPE)
  set(${out}_output "${output}" PARENT_SCOPE)
endfunction()

set(tables "set(VT_LAYERING_ORDERED_FOLDERS top/ top/inner/)
set(VT_LAYERING_ORDER_top
  \"base | what every other folder rests on\"
  \"left right * | the features, side by side, which none of the others ever includes at all\")
set(VT_LAYERING_ORDER_top_inner
  \"low | the lower one\"
  \"high | the higher one\")
")
set(readme "# Scratch\n\nText before.\n\n<!-- order of every folder (made by scripts/layout) -->\nstale\n<!-- end of order -->\n\nText after.\n")
set(note "Inner folders, lowest first:\n\n<!-- order of top/inner/ (made by scripts/layout) -->\n<!-- end of order -->\n\nTop folders:\n<!-- order of top/ (made by scripts/layout) -->\n<!-- end of order -->\nThe end.\n")

file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/tables.cmake "${tables}")
file(WRITE ${WORK}/README.md "${readme}")
file(WRITE ${WORK}/docs/note.md "${note}")

run(check stale)
expect("the check refuses a stale block" NOT stale_result EQUAL 0)
expect("the check names the stale file and the command that mends it"
  stale_output MATCHES "README.md, docs/note.md differ.*run scripts/layout")
file(READ ${WORK}/README.md unchanged)
expect("the check changes nothing" unchanged STREQUAL readme)

run(write written)
expect("writing succeeds" written_result EQUAL 0)
file(READ ${WORK}/README.md readme_written)
file(READ ${WORK}/docs/note.md note_written)
set(readme_expected "# Scratch\n\nText before.\n\n<!-- order of every folder (made by scripts/layout) -->
- `top/`, lowest first:
  - `base`: what every other folder rests on
  - `left`, `right`, `<...>`: the features, side by side, which none of the
    others ever includes at all
- `top/inner/`, lowest first:
  - `low`: the lower one
  - `high`: the higher one
<!-- end of order -->\n\nText after.\n")
set(note_expected "Inner folders, lowest first:\n\n<!-- order of top/inner/ (made by scripts/layout) -->
`low`, `high`.
<!-- end of order -->\n\nTop folders:\n<!-- order of top/ (made by scripts/layout) -->
`base`, (side by side: `left`, `right`, `<...>`).
<!-- end of order -->\nThe end.\n")
expect("the README's block holds every folder's order, wrapped" readme_written STREQUAL readme_expected)
expect("the note's block holds its folder's order" note_written STREQUAL note_expected)

run(check fresh)
expect("the check passes on what was written" fresh_result EQUAL 0)

file(APPEND ${WORK}/tables.cmake
  "list(APPEND VT_LAYERING_ORDER_top_inner \"newest | a folder added later\")\n")
run(check grown)
expect("the check refuses a table that gained a row" NOT grown_result EQUAL 0)
run(write rewritten)
file(READ ${WORK}/docs/note.md note_rewritten)
expect("writing again adds the new folder"
  note_rewritten MATCHES "\n`low`, `high`, `newest`.\n<!-- end of order -->")
run(check regrown)
expect("the check passes once written again" regrown_result EQUAL 0)

file(WRITE ${WORK}/docs/note.md "<!-- order of elsewhere/ (made by scripts/layout) -->\n<!-- end of order -->\n")
run(write unordered)
expect("a block of an unordered folder is refused"
  NOT unordered_result EQUAL 0 AND unordered_output MATCHES "elsewhere/, which")

file(WRITE ${WORK}/docs/note.md "<!-- order of top/ (made by scripts/layout) -->\n`base`.\n")
run(write unclosed)
file(READ ${WORK}/docs/note.md note_unclosed)
expect("an unclosed block is refused and the file kept"
  NOT unclosed_result EQUAL 0 AND note_unclosed STREQUAL "<!-- order of top/ (made by scripts/layout) -->\n`base`.\n")

if(failures)
  message(FATAL_ERROR "Layout cases failed:${failures}")
endif()
message(STATUS "Layout cases passed")
