#include "os/process/process.hpp"

namespace orvan::os {
namespace {

bool needs_quotes(const Argument& argument) {
  return argument.always_quoted || argument.text.empty() ||
         argument.text.find_first_of(" \t") != std::string::npos;
}

// One argument as the usual splitter reads it back: backslashes are literal
// except before a double quote, where each must be doubled.
void append_argument(std::string& line, const Argument& argument) {
  const bool quoted = needs_quotes(argument);
  if (quoted) line += '"';
  // Backslashes are held back and counted until the next character, or the end, shows whether they
  // need doubling.
  std::size_t backslashes = 0;
  for (char c : argument.text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // The held backslashes are doubled and one more escapes the quote: one backslash before a
      // quote comes out as three, then the quote.
      line.append(2 * backslashes + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  // Before the closing quote the trailing backslashes must be doubled too.
  line.append(quoted ? 2 * backslashes : backslashes, '\\');
  if (quoted) line += '"';
}

}  // namespace

std::string windows_argument_list(std::span<const Argument> arguments) {
  std::string line;
  for (const Argument& argument : arguments) {
    line += ' ';
    append_argument(line, argument);
  }
  return line;
}

std::string windows_command_line(std::string_view program, std::span<const Argument> arguments) {
  std::string line(1, '"');
  line.append(program).push_back('"');
  return line + windows_argument_list(arguments);
}

std::optional<std::filesystem::path> search_program(
    std::string_view file_name, std::span<const std::filesystem::path> folders,
    const std::function<bool(const std::filesystem::path&)>& is_file) {
  for (const auto& folder : folders) {
    if (folder.empty() || !folder.is_absolute()) continue;
    auto candidate =
        folder / std::filesystem::path(std::u8string(file_name.begin(), file_name.end()));
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> split_search_path(std::string_view list, char separator) {
  std::vector<std::filesystem::path> folders;
  while (true) {
    const auto end = list.find(separator);
    const auto part = list.substr(0, end);
    folders.emplace_back(std::u8string(part.begin(), part.end()));
    // Empty parts are kept, so "a::b" split at ':' gives three folders and an empty list gives one
    // empty folder; search_program skips them.
    if (end == std::string_view::npos) return folders;
    list.remove_prefix(end + 1);
  }
}

}  // namespace orvan::os
