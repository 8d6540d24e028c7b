#include "app/services.hpp"

#include "release/client.hpp"

namespace orvan {

std::shared_ptr<const AppServices> make_app_services(Config config) {
  ReleaseContext release{
      .origin = config.release_origin,
      .publisher_key = config.publisher_key,
      .fetch_json = make_fetch_json(agent_config(kShellVersion, config.roots_pem)),
  };
  return std::make_shared<const AppServices>(
      AppServices{std::move(config), std::move(release), system_probe_sources()});
}

}  // namespace orvan
