#pragma once
// Starting programs. Nothing started is ever waited for: the new process
// inherits the environment, current folder and standard handles, and every
// handle on it is released as soon as it exists.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "os/files/pinned_file.hpp"

namespace orvan::os {

// Creation flags, in the values Windows gives them; other systems ignore them.
inline constexpr std::uint32_t kDetachedProcess = 0x00000008;
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;

inline constexpr char kProgramNotFound[] = "program not found";
inline constexpr char kArgumentNotIntact[] =
    "an argument can't be handed to the system unchanged — refusing";

// One argument of a command line. A path handed to "cmd" is always quoted,
// so that "&", "^" and "|" in it are never read as the interpreter's own.
// Implicit from text: argument lists are written as {"/i", path}.
struct Argument {
  // NOLINTNEXTLINE(google-explicit-constructor) implicit from text (above)
  Argument(std::string text, bool always_quoted = false)
      : text(std::move(text)), always_quoted(always_quoted) {}
  // NOLINTNEXTLINE(google-explicit-constructor) implicit from text (above)
  Argument(const char* text) : text(text) {}
  std::string text;
  bool always_quoted = false;

  bool operator==(const Argument&) const = default;
};

// What to start, in the terms Windows uses.
struct StartRequest {
  enum class Target {
    program,         // an executable file, started by its path
    installer,       // a downloaded installer or script, started by its path
    system_program,  // a program of the system, found by its bare name ("cmd")
  };
  Target target = Target::program;
  std::filesystem::path program;  // the file to start, or the bare name of a system program
  std::vector<Argument> arguments;
  std::uint32_t flags = 0;
  // A pinned file the program or an argument names by its pinned path: the
  // new process is given what it needs to reach it (PinnedFile).
  const PinnedFile* pinned = nullptr;
  // The program only starts another and ends (`cmd /C start`): on Windows the
  // start returns once it has, and what it started holds the pin too.
  bool relays = false;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the process and lets it go. Errors: "program not found" when a
  // system program is found nowhere, kArgumentNotIntact when the system
  // would be handed anything but the text given, else the system's message
  // followed by " (os error N)".
  virtual Status start(const StartRequest& request) const = 0;
};

// This system's launcher. On Windows every target is created as asked. Desktops
// without "cmd", "explorer" or "rundll32" hand a system program's last argument
// (a folder, a link or a script) to the desktop's opener instead, as they do
// for an installer, and run a program directly.
const ProcessLauncher& system_launcher();

// The command line Windows hands a new process: the program always in double
// quotes, then each argument after one space — an empty one as "", one with a
// space or tab (or marked so) in double quotes, and every double quote escaped
// together with the backslashes before it.
std::string windows_command_line(std::string_view program, std::span<const Argument> arguments);
// The same line's arguments alone, each after one space.
std::string windows_argument_list(std::span<const Argument> arguments);

// The first of `folders` that holds a regular file called `file_name`.
// Relative and empty folders are skipped: the current folder is never searched.
std::optional<std::filesystem::path> search_program(
    std::string_view file_name, std::span<const std::filesystem::path> folders,
    const std::function<bool(const std::filesystem::path&)>& is_file);

// The folders of a PATH-style list, in order.
std::vector<std::filesystem::path> split_search_path(std::string_view list, char separator);

}  // namespace orvan::os
