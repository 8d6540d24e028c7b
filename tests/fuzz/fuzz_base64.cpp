// Strict Base64: whatever decodes must be the one spelling the encoder writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "release/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto bytes = orvan::decode_base64(text);
  if (bytes && orvan::encode_base64(*bytes) != text) std::abort();
  // And every byte string encodes to a text that decodes back to it.
  const auto round = orvan::decode_base64(orvan::encode_base64({data, size}));
  if (!round || !std::equal(round->begin(), round->end(), data, data + size)) std::abort();
  return 0;
}
