// The strict JSON reader, and the writer on whatever it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = orvan::parse_json(text);
  if (!value) return 0;
  // What was read must write, and read back as the same value.
  const auto written = orvan::write_json(*value);
  if (!written) return 0;  // strings that aren't UTF-8 are refused on writing
  const auto again = orvan::parse_json(*written);
  if (!again || *again != *value) std::abort();
  return 0;
}
