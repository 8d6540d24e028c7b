# orvan_embed_files(TARGET <name> NAMESPACE_FN <function> FILES <path>...)
# Generates a C++ source that holds the files' bytes and a lookup function
#   std::span<const orvan::EmbeddedFile> <function>();
# Each entry is named by its file name; contents are regenerated when a file changes.
set(ORVAN_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_script.cmake")

function(orvan_embed_files)
  cmake_parse_arguments(E "" "TARGET;FUNCTION" "FILES" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET}_embedded.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFUNCTION=${E_FUNCTION} "-DFILES=${E_FILES}"
            -P "${ORVAN_EMBED_SCRIPT}"
    DEPENDS ${E_FILES} "${ORVAN_EMBED_SCRIPT}"
    COMMENT "Embedding files for ${E_TARGET}"
    VERBATIM)
  add_library(${E_TARGET} STATIC "${out}")
  target_link_libraries(${E_TARGET} PUBLIC orvan_base)
endfunction()
