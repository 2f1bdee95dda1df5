# Translation tables: a UTF-8 TSV (key, then a column per language code) is
# turned into constant C++ tables at build time by kit/ui/i18n's generator.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VT_CATALOGUE_GENERATOR ${PROJECT_SOURCE_DIR}/kit/ui/i18n/generate_tables.py)

# vt_catalogue_tables(OUT_VAR MODE catalogue|rows TSV file HEADER include
#   NAMESPACE ns SYMBOL name [TYPE element] [COMPLETE])
# Sets OUT_VAR to the generated source, to be added to a library's SOURCES.
function(vt_catalogue_tables out_var)
  cmake_parse_arguments(ARG "COMPLETE" "MODE;TSV;HEADER;NAMESPACE;SYMBOL;TYPE" "" ${ARGN})
  cmake_path(ABSOLUTE_PATH ARG_TSV BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE tsv)
  cmake_path(GET tsv STEM stem)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${stem}_tables.cpp)
  set(extra "")
  if(ARG_MODE STREQUAL "rows")
    set(extra ${ARG_TYPE})
  elseif(ARG_COMPLETE)
    set(extra --complete)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND ${Python3_EXECUTABLE} ${VT_CATALOGUE_GENERATOR} ${ARG_MODE} ${tsv} ${output}
      ${ARG_HEADER} ${ARG_NAMESPACE} ${ARG_SYMBOL} ${extra}
    DEPENDS ${tsv} ${VT_CATALOGUE_GENERATOR}
    COMMENT "Generating translation tables from ${stem}.tsv"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
