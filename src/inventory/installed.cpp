/*
 * Binds the probes to the system's own registry, environment and files.
 */
#include "inventory/installed.hpp"

namespace orvan {

ProbeSources system_probe_sources() {
  return ProbeSources{os::system_registry(), os::system_environment(), os::system_files()};
}

}  // namespace orvan
