# orvan_embed_files(TARGET <name> FUNCTION <function> FILES <path>...
#                   [SUBSTITUTE <placeholder> <value>...])
# Generates a C++ source that holds the files' bytes and a lookup function
#   std::span<const orvan::EmbeddedFile> <function>();
# Each entry is named by its file name; contents are regenerated when a file changes.
# SUBSTITUTE replaces each placeholder by its value in every file as it is
# embedded (build settings the page needs); a changed value re-embeds the files.
set(ORVAN_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_script.cmake")

function(orvan_embed_files)
  cmake_parse_arguments(E "" "TARGET;FUNCTION" "FILES;SUBSTITUTE" ${ARGN})
  list(LENGTH E_SUBSTITUTE substitute_count)
  math(EXPR odd "${substitute_count} % 2")
  if(odd)
    message(FATAL_ERROR "orvan_embed_files(${E_TARGET}): SUBSTITUTE takes placeholder and value pairs")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}_embedded.cpp")
  # Written only when the values change, so that a new value rebuilds the files.
  set(values "${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}_substitutions.txt")
  file(WRITE "${values}.tmp" "${E_SUBSTITUTE}\n")
  file(COPY_FILE "${values}.tmp" "${values}" ONLY_IF_DIFFERENT)
  file(REMOVE "${values}.tmp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFUNCTION=${E_FUNCTION} "-DFILES=${E_FILES}"
            "-DSUBSTITUTE=${E_SUBSTITUTE}" -P "${ORVAN_EMBED_SCRIPT}"
    DEPENDS ${E_FILES} "${ORVAN_EMBED_SCRIPT}" "${values}"
    COMMENT "Embedding files for ${E_TARGET}"
    VERBATIM)
  add_library(${E_TARGET} STATIC "${out}")
  target_link_libraries(${E_TARGET} PUBLIC orvan_base)
endfunction()
