#include "release/base64.hpp"

#include <algorithm>
#include <array>

namespace orvan {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecodeTable = make_decode_table();

// The 6-bit values of one group of four characters, and how many of them are
// data (the rest being "=" padding); nothing if the group is malformed.
struct Quad {
  std::array<std::uint8_t, 4> sextets{};
  int data_chars = 0;
};

std::optional<Quad> read_quad(std::string_view group, bool is_last) {
  Quad quad;
  int padding = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (group[i] == '=') {
      ++padding;
      continue;
    }
    if (padding > 0) return std::nullopt;  // data after "=": "=" in the middle
    std::uint8_t value = kDecodeTable[static_cast<unsigned char>(group[i])];
    if (value == kNotInAlphabet) return std::nullopt;
    quad.sextets[i] = value;
  }
  if (padding > 2 || (padding > 0 && !is_last)) return std::nullopt;
  quad.data_chars = 4 - padding;
  return quad;
}

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t chunk = std::uint32_t{bytes[i]} << 16;
    if (count > 1) chunk |= std::uint32_t{bytes[i + 1]} << 8;
    if (count > 2) chunk |= bytes[i + 2];
    for (std::size_t k = 0; k < 4; ++k)
      text += k <= count ? kAlphabet[(chunk >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t at = 0; at < text.size(); at += 4) {
    std::optional<Quad> quad = read_quad(text.substr(at, 4), at + 4 == text.size());
    if (!quad) return std::nullopt;
    const auto& v = quad->sextets;
    std::uint32_t chunk = (std::uint32_t{v[0]} << 18) | (std::uint32_t{v[1]} << 12) |
                          (std::uint32_t{v[2]} << 6) | v[3];
    int byte_count = quad->data_chars - 1;  // 4 chars carry 3 bytes, 3 carry 2, 2 carry 1
    if (byte_count < 1) return std::nullopt;
    // Bits below the last whole byte must be zero, or two texts would give the same bytes.
    std::uint32_t unused_mask = (std::uint32_t{1} << (24 - 8 * byte_count)) - 1;
    if ((chunk & unused_mask) != 0) return std::nullopt;
    for (int k = 0; k < byte_count; ++k)
      bytes.push_back(static_cast<std::uint8_t>(chunk >> (16 - 8 * k)));
  }
  return bytes;
}

}  // namespace orvan
