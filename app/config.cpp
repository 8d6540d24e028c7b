#include "app/config.hpp"

#include "base/embedded.hpp"
#include "build_config.hpp"

namespace orvan {

std::span<const EmbeddedFile> compiled_in_roots();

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
