#pragma once
// Known folders.
#include <filesystem>
#include <optional>

#include "base/result.hpp"

namespace orvan::os {

// The user's local application-data folder (on Linux the XDG data home).
Result<std::filesystem::path> local_app_data_folder();

// The system's folder for temporary files (GetTempPathW on Windows, TMPDIR or
// /tmp here).
Result<std::filesystem::path> temp_folder();

// The absolute final path of an existing file that can be opened, links and
// relative parts resolved, as the file system reports it for the open file,
// in its plain form (on Windows without the \\?\ prefix). Nothing when the
// file can't be opened.
std::optional<std::filesystem::path> final_path_of_file(const std::filesystem::path& path);

}  // namespace orvan::os
