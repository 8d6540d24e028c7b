#pragma once
// Known folders.
#include <filesystem>

#include "base/result.hpp"

namespace orvan::os {

// The user's local application-data folder (on Linux the XDG data home).
Result<std::filesystem::path> local_app_data_folder();

}  // namespace orvan::os
