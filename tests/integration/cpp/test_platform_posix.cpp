// The integration tests' platform part on Linux: the service is a child
// process, read through a pipe and stopped by its process id.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

#include "release_service.hpp"
#include "test_platform.hpp"

// Starts the Python release service as a child process whose standard output feeds a pipe, and
// hands it to ReleaseService through start_service_process. Spawning comes first;
// wait_until_listening then takes the port from the child's first output line and tries one
// connection to it. The process object owns both the child and the pipe's read end until it is
// destroyed. The remaining functions read and change this process's environment, which the spawned
// service inherits through environ, and give Linux's answers to the platform questions.
extern char** environ;

namespace orvan::itest {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);

class PosixServiceProcess final : public ServiceProcess {
 public:
  // Waiting after SIGTERM reaps the child, so no zombie is left and the service has ended before
  // the destructor returns. The pipe closes last, so the service never writes to a pipe without a
  // reader.
  ~PosixServiceProcess() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_fd_ >= 0) close(output_fd_);
  }

  bool spawn(const ReleaseServiceOptions& options, std::string& error) {
    int pipe_fds[2];
    // Close-on-exec keeps both ends out of programs started later; the copy that dup2 makes as the
    // child's standard output doesn't carry the flag.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      error = "pipe failed";
      return false;
    }
    output_fd_ = pipe_fds[0];
    std::vector<std::string> args = {
        "python3",
        "-u",
        (source_dir() / "tools" / "release-service" / "release_service.py").string(),
        "--root",
        options.root.string(),
        "--port",
        std::to_string(options.port),
        "--cert",
        tls_fixture(options.cert + ".pem").string(),
        "--key",
        tls_fixture(options.cert + ".key.pem").string()};
    args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // These pointers refer to the strings in args, so args must be complete before this loop and
    // stay unchanged until the spawn.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    const int result = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end open, read would never report end of file when the service dies
    // early.
    close(pipe_fds[1]);
    if (result != 0) {
      // The destructor signals only a positive pid_, so a failed spawn must not leave a value
      // there.
      pid_ = -1;
      error = "could not start python3";
      return false;
    }
    return true;
  }

  int wait_until_listening(std::string& error) override {
    const std::string line = read_first_line();
    const int port = listening_port(line);
    if (port == 0) {
      error = "the release service did not start: '" + line + "'";
      return 0;
    }
    if (!accepts(port)) {
      error = "the release service does not accept on port " + std::to_string(port);
      return 0;
    }
    return port;
  }

 private:
  // Returns whatever arrived before a newline, the end of output or the deadline, so a failed
  // start can quote it. Polling in 200 ms steps lets the deadline be checked while the service is
  // silent.
  std::string read_first_line() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd poll_fd{.fd = output_fd_, .events = POLLIN, .revents = 0};
      if (poll(&poll_fd, 1, 200) <= 0) continue;
      char c = 0;
      if (read(output_fd_, &c, 1) != 1) break;  // the service ended
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  static bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
  }

  pid_t pid_ = -1;
  int output_fd_ = -1;
};

}  // namespace

std::unique_ptr<ServiceProcess> start_service_process(const ReleaseServiceOptions& options,
                                                      std::string& error) {
  auto process = std::make_unique<PosixServiceProcess>();
  if (!process->spawn(options, error)) return nullptr;
  return process;
}

std::optional<std::string> environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_environment_variable(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

void unset_environment_variable(const std::string& name) { unsetenv(name.c_str()); }

// OpenSSL's default store is where these two variables point.
std::shared_ptr<void> trust_system_wide(const std::filesystem::path& ca_pem) {
  // Restores the old values when the last holder lets go. A variable that was unset is stored as
  // nullopt and removed again, while one set to an empty string gets that back. Overlapping
  // results must be released newest first, or an older setting returns.
  struct Saved {
    std::vector<std::pair<std::string, std::optional<std::string>>> variables;
    ~Saved() {
      for (const auto& [name, value] : variables) {
        if (value) {
          set_environment_variable(name, *value);
        } else {
          unset_environment_variable(name);
        }
      }
    }
  };
  auto saved = std::make_shared<Saved>();
  const std::pair<std::string, std::string> settings[] = {
      {"SSL_CERT_FILE", ca_pem.string()}, {"SSL_CERT_DIR", ca_pem.parent_path().string()}};
  for (const auto& [name, value] : settings) {
    // The old value has to be saved before the next line overwrites it.
    saved->variables.emplace_back(name, environment_variable(name));
    set_environment_variable(name, value);
  }
  return saved;
}

// 111 and 104 are Linux's ECONNREFUSED and ECONNRESET.
std::string connection_refused_text() { return "Connection refused (os error 111)"; }
std::string connection_reset_text() { return "Connection reset by peer (os error 104)"; }

bool ends_unframed_body_at_tls_close() { return true; }
bool notices_tls_close_mid_body() { return true; }
bool refuses_malformed_chunks() { return true; }

}  // namespace orvan::itest
