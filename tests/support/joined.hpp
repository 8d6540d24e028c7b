#pragma once
// Test texts put together from pieces (command lines, PEM bundles) in one
// string, appended one after another rather than through a chain of
// temporaries.
#include <string>

namespace orvan::test {

template <typename... Pieces>
std::string joined(const Pieces&... pieces) {
  std::string text;
  (text.append(pieces), ...);
  return text;
}

}  // namespace orvan::test
