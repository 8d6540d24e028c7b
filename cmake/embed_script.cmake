# Writes OUT: a C++ source holding every file of FILES as bytes, found by FUNCTION().
# SUBSTITUTE: placeholder and value pairs, each placeholder replaced by its value
# in every file's bytes.

# "0x3c,0x21," for "<!": the form the bytes take in the source. Replacing in
# that form keeps every match aligned to whole bytes, in any file.
function(as_byte_list hex out)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

set(placeholders "")
set(values "")
list(LENGTH SUBSTITUTE substitute_count)
if(substitute_count GREATER 0)
  math(EXPR last "${substitute_count} - 1")
  foreach(at RANGE 0 ${last} 2)
    math(EXPR value_at "${at} + 1")
    list(GET SUBSTITUTE ${at} placeholder)
    list(GET SUBSTITUTE ${value_at} value)
    string(HEX "${placeholder}" placeholder_hex)
    string(HEX "${value}" value_hex)
    as_byte_list("${placeholder_hex}" placeholder_bytes)
    as_byte_list("${value_hex}" value_bytes)
    list(APPEND placeholders "${placeholder_bytes}")
    list(APPEND values "${value_bytes}")
  endforeach()
endif()

set(body "")
set(table "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  as_byte_list("${hex}" bytes)
  foreach(placeholder value IN ZIP_LISTS placeholders values)
    string(REPLACE "${placeholder}" "${value}" bytes "${bytes}")
  endforeach()
  string(LENGTH "${bytes}" text_length)
  math(EXPR size "${text_length} / 5")  # five characters per byte: 0xNN,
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
