#include "app/config.hpp"

#include "base/embedded.hpp"
#include "build_config.hpp"

namespace orvan {

std::span<const EmbeddedFile> compiled_in_roots();

static_assert(std::string_view(build::kVersion) == kShellVersion,
              "the project version and the shell's version constant must agree");

Config built_in_config() {
  return Config{
      .release_origin = build::kReleaseOrigin,
      .link_prefixes = {std::string(build::kReleaseOrigin) + "/",
                        std::string(build::kWebsiteOrigin) + "/",
                        std::string(build::kSupportOrigin) + "/"},
      .publisher_key = build::kPublisherKey,
      .roots_pem = compiled_in_roots().front().bytes,
  };
}

}  // namespace orvan
