/*
 * Looks variables up with getenv and returns a copy of a value that is valid UTF-8.
 */
#include "os/environment.hpp"

#include <cstdlib>

#include "base/utf.hpp"

namespace orvan::os {
namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> variable(std::string_view name) const override {
    // getenv needs a NUL-terminated name, which a string_view doesn't promise.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
  }
};

}  // namespace

const Environment& system_environment() {
  static const ProcessEnvironment environment;
  return environment;
}

}  // namespace orvan::os
