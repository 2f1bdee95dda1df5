# Links a file's bytes into a target through an assembler .incbin, between
# two hidden symbols NAME_begin and NAME_end (declared extern "C" by the
# code that reads them). The object is rebuilt when the file changes.
function(vt_embed_file target name file)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/embed/${name}.S)
  if(WIN32)
    # COFF: a read-only data section of its own; symbols of an executable
    # are not exported unless asked, so they need no hiding.
    file(CONFIGURE OUTPUT ${source} CONTENT "\
  .section .rdata$${name},\"dr\"
  .balign 16
  .globl ${name}_begin
${name}_begin:
  .incbin \"${file}\"
  .globl ${name}_end
${name}_end:
  .byte 0
" @ONLY)
  else()
    file(CONFIGURE OUTPUT ${source} CONTENT "\
  .section .rodata.${name},\"a\",@progbits
  .balign 16
  .globl ${name}_begin
  .hidden ${name}_begin
${name}_begin:
  .incbin \"${file}\"
  .globl ${name}_end
  .hidden ${name}_end
${name}_end:
  .byte 0
  .section .note.GNU-stack,\"\",@progbits
" @ONLY)
  endif()
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${source})
endfunction()
