#include "app/config.hpp"

#include "app/embedded_files.hpp"
#include "build_config.hpp"
#include "os/files/paths.hpp"

namespace orvan {
namespace {

// The page reaches the system only through the bridge, never the network.
// This shell's bridge is the web view's script messages: it has no loopback
// origin to allow, and allowing one (ipc.localhost resolves to 127.0.0.1 on
// many systems) would let a page script reach a local service.
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "connect-src ipc:; media-src 'none'";

std::string_view embedded(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const auto& file : files)
    if (file.name == name) return file.bytes;
  return {};
}

}  // namespace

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

shell::ShellConfig window_config() {
  return shell::ShellConfig{
      .identifier = build::kAppIdentifier,
      .window = {.label = "main",
                 .title = "Orvan Shell",
                 .page = "index.html",
                 .width = 1080,
                 .height = 760,
                 .min_width = 360,
                 .min_height = 520,
                 .resizable = true,
                 .background = build::kPageBackground},
      .content_security_policy = kContentSecurityPolicy,
      .page_files = page_files(),
      .window_icon_png = embedded(icon_files(), "128x128.png"),
      .automation = build::kAutomation,
      .local_data_folder = os::local_app_data_folder,
  };
}

}  // namespace orvan
