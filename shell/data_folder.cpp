#include "shell/data_folder.hpp"

namespace orvan::shell {

Result<std::filesystem::path> app_data_dir(const Result<std::filesystem::path>& base,
                                           std::string_view identifier) {
  if (!base) return fail(base.error());
  return *base / identifier;
}

}  // namespace orvan::shell
