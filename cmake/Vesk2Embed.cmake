# vesk2_embed(<target> SYMBOL <name> FILE <path> [DEPENDS <target-or-file>...])
#
# Creates the static library <target> that carries the bytes of <path> in a read-only
# section of its own. The bytes are reachable as
#   extern "C" const unsigned char <name>_begin[], <name>_end[];
# and are read in place: nothing is copied at start-up. Consumers that must cope with a
# build without the blob declare both symbols weak and treat null as "missing".
function(vesk2_embed target)
  cmake_parse_arguments(ARG "" "SYMBOL;FILE" "DEPENDS" ${ARGN})
  if(NOT ARG_SYMBOL OR NOT ARG_FILE)
    message(FATAL_ERROR "vesk2_embed: SYMBOL and FILE are required")
  endif()
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${target}_embed.S)
  if(WIN32)
    # PE/COFF: a read-only data section, no ELF symbol types.
    file(CONFIGURE OUTPUT ${asm} CONTENT [[
    .section .rdata$@ARG_SYMBOL@,"dr"
    .balign 64
    .globl @ARG_SYMBOL@_begin
@ARG_SYMBOL@_begin:
    .incbin "@ARG_FILE@"
    .globl @ARG_SYMBOL@_end
@ARG_SYMBOL@_end:
    .byte 0
]] @ONLY)
  else()
    file(CONFIGURE OUTPUT ${asm} CONTENT [[
    .section .rodata.@ARG_SYMBOL@,"a",@progbits
    .balign 64
    .globl @ARG_SYMBOL@_begin
    .type @ARG_SYMBOL@_begin, @object
@ARG_SYMBOL@_begin:
    .incbin "@ARG_FILE@"
    .globl @ARG_SYMBOL@_end
    .type @ARG_SYMBOL@_end, @object
@ARG_SYMBOL@_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits
]] @ONLY)
  endif()
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${ARG_FILE}")
  add_library(${target} STATIC ${asm})
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
endfunction()
