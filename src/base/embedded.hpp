#pragma once
// A file compiled into the program at build time.
#include <span>
#include <string_view>

namespace orvan {

struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};

}  // namespace orvan
