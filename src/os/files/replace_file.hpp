#pragma once
// The whole-file write that staging and the signing tool use.
#include <expected>
#include <filesystem>
#include <string_view>

#include "os/os_error.hpp"

namespace orvan::os {

// Who may read a file that replace_file writes, where the platform's file
// modes say it (POSIX): its owner alone, or everyone (a document a web
// server serves). Elsewhere the file takes its folder's permissions.
enum class FileReaders { owner, everyone };

// Writes `bytes` as the whole file at `path`. They go to a new file beside it
// first, which then replaces `path` in one step: `path` never holds part of
// the bytes, an older file there stays whole until the new one is complete,
// and nothing new is left behind after a failure.
std::expected<void, OsError> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                          FileReaders readers = FileReaders::owner);

}  // namespace orvan::os
