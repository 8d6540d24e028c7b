#pragma once
// Path text as the probes build and check it: UTF-8 text joined the way the
// platform's shell would, turned into a file-system path only at the end.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvan::os {

// The separator this platform puts between a folder and a name ("\" on
// Windows, "/" here), and whether a character separates path components.
extern const char kPathSeparator;
bool is_path_separator(char c);

// `base` and `name` with kPathSeparator between them, unless `base` is empty
// or already ends in "\" or "/".
std::string join_path(std::string_view base, std::string_view name);

// The text after the last separator (the whole text when there is none).
std::string_view last_path_component(std::string_view path);

// The path that UTF-8 text names.
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8 text, each part that isn't valid Unicode replaced by U+FFFD:
// for comparing and showing, never for naming a file to the system.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

// The path as an argument's text that reaches the system naming the same file:
// here its own bytes, whatever they are; on Windows its UTF-8 form, and
// nothing when it holds an unpaired surrogate, which no text can carry.
std::optional<std::string> path_to_argument(const std::filesystem::path& path);

}  // namespace orvan::os
