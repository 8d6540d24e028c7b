#pragma once
// Known folders.
#include <filesystem>

#include "base/result.hpp"

namespace orvan::os {

// The user's local application-data folder (on Linux the XDG data home).
Result<std::filesystem::path> local_app_data_folder();

// The system's folder for temporary files (GetTempPathW on Windows, TMPDIR or
// /tmp here).
Result<std::filesystem::path> temp_folder();

}  // namespace orvan::os
