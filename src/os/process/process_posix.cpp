// The desktop stand-in for process creation: posix_spawn in a new session,
// the child reaped in the background so nothing waits for it.
#include "os/process/process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "os/os_error.hpp"
#include "os/process/reap_posix.hpp"

extern char** environ;

namespace orvan::os {
namespace {

constexpr char kOpener[] = "xdg-open";

// How long a pinned file handed to the opener stays reachable by its path
// once this program lets go of it. The opener may hand the path on to a
// handler it starts without the descriptor (over D-Bus, or closing what it
// doesn't know); that handler opens it within moments, or longer on a loaded
// machine, and what it opened stays its own however long it runs. Then the
// memory copy (at most 64 MiB and one byte) goes.
constexpr std::chrono::minutes kOpenerPin{5};

bool is_executable_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

Result<std::filesystem::path> find_opener() {
  const char* list = std::getenv("PATH");
  const auto folders = split_search_path(list != nullptr ? list : "", ':');
  auto found = search_program(kOpener, folders, is_executable_file);
  if (!found) return fail(kProgramNotFound);
  return *found;
}

class SpawnAttributes {
 public:
  SpawnAttributes() {
    ok_ = ::posix_spawnattr_init(&attributes_) == 0;
    if (!ok_) return;
    // What this process ignores stays ignored across exec unless reset: the
    // started program gets the file-size signal's default back.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() {
    if (ok_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return ok_ ? &attributes_ : nullptr; }

 private:
  posix_spawnattr_t attributes_{};
  bool ok_ = false;
};

// What the new process is given besides the inherited standard streams: the
// descriptor of a pinned file, whose close-on-exec flag a dup2 onto itself
// clears in the child only, so no other program started meanwhile gets it.
class SpawnActions {
 public:
  explicit SpawnActions(const PinnedFile* pinned) {
    initialized_ = ::posix_spawn_file_actions_init(&actions_) == 0;
    ok_ = initialized_;
    if (ok_ && pinned != nullptr) {
      const auto fd = static_cast<int>(pinned->native_handle());
      ok_ = ::posix_spawn_file_actions_adddup2(&actions_, fd, fd) == 0;
    }
  }
  ~SpawnActions() {
    if (initialized_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool initialized_ = false;
  bool ok_ = false;
};

Status spawn(const std::filesystem::path& program, const std::vector<Argument>& arguments,
             const PinnedFile* pinned) {
  std::vector<std::string> words{program.string()};
  words.reserve(arguments.size() + 1);
  for (const Argument& argument : arguments) words.push_back(argument.text);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const SpawnAttributes attributes;
  const SpawnActions actions(pinned);
  if (!actions.ok()) return fail(os_error_text(ENOMEM));
  pid_t child = 0;
  const int error =
      ::posix_spawn(&child, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (error != 0) return fail(os_error_text(error));
  reap_in_background(child);
  return {};
}

class PosixLauncher final : public ProcessLauncher {
 public:
  Status start(const StartRequest& request) const override {
    using Target = StartRequest::Target;
    if (request.target == Target::program)
      return spawn(request.program, request.arguments, request.pinned);
    // What the Windows program would be given to open: the installer itself,
    // or the last argument of a system program (the folder, link or script).
    const std::string what = request.target == Target::installer || request.arguments.empty()
                                 ? request.program.native()
                                 : request.arguments.back().text;
    auto opener = find_opener();
    if (!opener) return fail(opener.error());
    Status started = spawn(*opener, {what}, request.pinned);
    if (started && request.pinned != nullptr) request.pinned->keep_for(kOpenerPin);
    return started;
  }
};

}  // namespace

const ProcessLauncher& system_launcher() {
  static const PosixLauncher launcher;
  return launcher;
}

}  // namespace orvan::os
