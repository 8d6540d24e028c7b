#pragma once
// JSON as the program reads and writes it.
// Reading: exactly one value with optional white space around it, at most
// kMaxJsonDepth nested arrays/objects, a repeated key keeps its last value.
// Integers written without fraction or exponent stay integers (the unsigned
// 64-bit range exact); anything else is a double.
// Writing: object members in ascending byte order of their keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace orvan {

using Json = nlohmann::json;

inline constexpr int kMaxJsonDepth = 127;

Result<Json> parse_json(std::string_view text);

// Compact JSON text; fails only for strings that are not valid UTF-8.
Result<std::string> write_json(const Json& value);

// Member lookups that never throw: nothing for a non-object or a missing key.
const Json* json_member(const Json& object, std::string_view key);
std::optional<std::string> json_string_member(const Json& object, std::string_view key);

// The value as an unsigned 64-bit integer when it was written as a
// non-negative integer without fraction or exponent.
std::optional<std::uint64_t> json_as_u64(const Json& value);

}  // namespace orvan
