# The line scan the source checks share: every .cpp and .hpp under FOLDERS
# of ROOT but those in EXCEPT (a file, or a folder and all below it), read
# whole so that semicolons and any byte stay in their line, comments cut
# off, each line matched against the regexes in PATTERNS.
#   vt_scan_source_lines(<out> ROOT <root> FOLDERS <folder>... [EXCEPT <path>...]
#     PATTERNS <regex>...)
# Sets <out> to the matching lines as "<file>:<line>: <text>". Square
# brackets read as round ones, so a pattern names them as ( and ).
function(vt_scan_source_lines out)
  cmake_parse_arguments(PARSE_ARGV 1 scan "" "ROOT" "FOLDERS;EXCEPT;PATTERNS")
  set(found "")
  foreach(folder IN LISTS scan_FOLDERS)
    file(GLOB_RECURSE files RELATIVE ${scan_ROOT} ${scan_ROOT}/${folder}/*.cpp
      ${scan_ROOT}/${folder}/*.hpp)
    list(SORT files)
    foreach(skipped IN LISTS scan_EXCEPT)
      list(REMOVE_ITEM files ${skipped})
      list(FILTER files EXCLUDE REGEX "^${skipped}/")
    endforeach()
    foreach(file IN LISTS files)
      file(READ ${scan_ROOT}/${file} content)
      string(REPLACE ";" "," content "${content}")
      string(REPLACE "[" "(" content "${content}")
      string(REPLACE "]" ")" content "${content}")
      string(REPLACE "\n" ";" lines "${content}")
      set(number 0)
      foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        string(REGEX REPLACE "//.*$" "" code "${line}")
        foreach(pattern IN LISTS scan_PATTERNS)
          if(code MATCHES "${pattern}")
            string(STRIP "${line}" text)
            list(APPEND found "${file}:${number}: ${text}")
            break()
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
