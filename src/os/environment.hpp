#pragma once
// Environment variables, as text.
#include <optional>
#include <string>
#include <string_view>

namespace orvan::os {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value in UTF-8; nothing when it isn't set or isn't valid
  // Unicode (on Windows UTF-16 with an unpaired surrogate, here invalid UTF-8).
  virtual std::optional<std::string> variable(std::string_view name) const = 0;
};

// This process's environment.
const Environment& system_environment();

}  // namespace orvan::os
