#pragma once
// Standard Base64 (the "+" and "/" alphabet with "=" padding), decoded strictly:
// a text is accepted only in the one form the encoder would have written for
// its bytes, so a signature or key has exactly one accepted spelling.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvan {

std::string encode_base64(std::span<const std::uint8_t> bytes);

// Nothing unless the text is canonical: a multiple of four characters, only
// alphabet characters (no white space, no URL-safe "-" or "_"), padding only
// at the very end and exactly as needed, and zero in the bits of the last
// character that carry no data. The empty text is the encoding of no bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace orvan
