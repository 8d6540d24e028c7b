# Writes OUT: a C++ source holding every file of FILES as bytes, found by FUNCTION().
set(body "")
set(table "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  file(SIZE "${path}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "alignas(8) const unsigned char kFile${index}[] = {${bytes} 0x00};\n")
  string(APPEND table "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(kFile${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated at build time. Do not edit.
#include \"base/embedded.hpp\"
namespace {
${body}
const orvan::EmbeddedFile kFiles[] = {
${table}};
}  // namespace
namespace orvan {
std::span<const EmbeddedFile> ${FUNCTION}() { return kFiles; }
}  // namespace orvan
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
