#include "os/registry/registry.hpp"

#include "os/registry/reg_file_registry.hpp"

namespace orvan::os {

const Registry& system_registry() {
  static const ProfileRegFileRegistry registry(system_environment(), system_files());
  return registry;
}

}  // namespace orvan::os
