#pragma once
// The per-user local data folder, as the program hands it to the shell, and
// the application's own folder under it.
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/result.hpp"

namespace orvan::shell {

// The user's local application-data folder, or why it is unknown. Safe from
// any thread.
using LocalDataFolder = std::function<Result<std::filesystem::path>()>;

// The folder of the application `identifier` under the per-user local data
// folder `base`, or why `base` is unknown.
Result<std::filesystem::path> app_data_dir(const Result<std::filesystem::path>& base,
                                           std::string_view identifier);

}  // namespace orvan::shell
