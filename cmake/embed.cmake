# velmo_embed(<out.cpp> INPUT <file> NAMESPACE <ns> SYMBOL <name> [REPLACE <from> <to> ...])
#
# Generates, at build time, a C++ source that defines
#   namespace <ns> { extern const std::span<const std::uint8_t> <name>; }
# holding the bytes of <file> (after the optional text replacements). The generated
# file is regenerated whenever <file> changes.
set(VELMO_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake")

function(velmo_embed out)
  cmake_parse_arguments(ARG "" "INPUT;NAMESPACE;SYMBOL" "REPLACE" ${ARGN})
  if(NOT ARG_INPUT OR NOT ARG_NAMESPACE OR NOT ARG_SYMBOL)
    message(FATAL_ERROR "velmo_embed: INPUT, NAMESPACE and SYMBOL are required")
  endif()
  list(LENGTH ARG_REPLACE n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "velmo_embed: REPLACE takes pairs")
  endif()
  string(REPLACE ";" "\\;" replace_arg "${ARG_REPLACE}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND}
      "-DINPUT=${ARG_INPUT}" "-DOUTPUT=${out}" "-DNAMESPACE=${ARG_NAMESPACE}"
      "-DSYMBOL=${ARG_SYMBOL}" "-DREPLACE=${replace_arg}"
      -P "${VELMO_EMBED_SCRIPT}"
    DEPENDS "${ARG_INPUT}" "${VELMO_EMBED_SCRIPT}"
    COMMENT "Embedding ${ARG_INPUT}"
    VERBATIM)
endfunction()
