#pragma once
// JSON as the program reads and writes it.
// Reading: exactly one value with optional white space around it, at most
// kMaxJsonDepth nested arrays/objects, a repeated key keeps its last value.
// Integers written without fraction or exponent stay integers (the unsigned
// 64-bit range exact); one beyond the 64-bit ranges keeps its digits as
// written (json_integer_text), since no double holds them; anything else is a
// double. What a text would cost in memory once read is bounded
// (kMaxJsonTreeBytes), and a text that can't be read in memory is an error,
// never an exception.
// Writing: object members in ascending byte order of their keys.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace orvan {

using Json = nlohmann::json;

inline constexpr int kMaxJsonDepth = 127;

// The most memory a read value may take, as estimated while it is built (the
// values, their slots in arrays and objects, the bytes of strings and keys).
// Far above any document the program reads (a manifest is a few kilobytes);
// a text past it is refused with "too large" before more is built.
inline constexpr std::size_t kMaxJsonTreeBytes = std::size_t{64} * 1024 * 1024;

// Errors: "not JSON", "nesting too deep", "too large", "out of memory".
Result<Json> parse_json(std::string_view text);

// The digits of an integer read beyond the 64-bit ranges, exactly as written
// (with its "-" when negative); nothing for any other value. Such a value is
// neither a string nor a number to the other lookups.
std::optional<std::string_view> json_integer_text(const Json& value) noexcept;

// "number" for an integer read beyond the 64-bit ranges, else the library's name of the type.
std::string_view json_type_name(const Json& value);

// Empties a value without allocating, whatever it holds (a value torn down by
// its own destructor copies its members aside first, which can't be done when
// memory has run out).
void release_json(Json& value) noexcept;

// Compact JSON text; fails only for strings that are not valid UTF-8.
Result<std::string> write_json(const Json& value);

// Member lookups that never throw: nothing for a non-object or a missing key.
const Json* json_member(const Json& object, std::string_view key);
std::optional<std::string> json_string_member(const Json& object, std::string_view key);

// The value as an unsigned 64-bit integer when it was written as a
// non-negative integer without fraction or exponent.
std::optional<std::uint64_t> json_as_u64(const Json& value);

}  // namespace orvan
