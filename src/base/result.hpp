#pragma once
// A value or one short, human-readable error text: the error convention of every module.
#include <expected>
#include <string>

namespace orvan {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace orvan
