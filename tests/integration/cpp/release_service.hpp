#pragma once
// Runs tools/release-service/release_service.py for a test: started on a free
// (or a given) port with a given root folder, ready once the constructor
// returns, stopped by its process id when the object goes away.
//
//   orvan::itest::ReleaseService service({.root = folder});
//   ASSERT_TRUE(service.running()) << service.error();
//   fetch(service.url("/downloads/orvan-shell/release.json"));
//
// Needs ORVAN_SOURCE_DIR (every integration test program gets it).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace orvan::itest {

struct ReleaseServiceOptions {
  std::filesystem::path root{};
  int port = 0;                          // 0: a free port, chosen by the system
  std::string cert = "localhost";        // a certificate of tests/fixtures/tls, by base name
  std::vector<std::string> extra_args{};  // e.g. {"--tls-max", "1.1"}
};

inline std::filesystem::path source_dir() { return ORVAN_SOURCE_DIR; }
inline std::filesystem::path tls_fixture(std::string_view name) {
  return source_dir() / "tests" / "fixtures" / "tls" / name;
}

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ReleaseService {
 public:
  explicit ReleaseService(ReleaseServiceOptions options) { start(options); }
  ~ReleaseService() { stop(); }
  ReleaseService(const ReleaseService&) = delete;
  ReleaseService& operator=(const ReleaseService&) = delete;

  bool running() const { return port_ != 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string origin() const { return "https://localhost:" + std::to_string(port_); }
  std::string url(std::string_view path) const { return origin() + std::string(path); }

 private:
  static constexpr auto kStartTimeout = std::chrono::seconds(20);

  void start(const ReleaseServiceOptions& options) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    output_fd_ = pipe_fds[0];
    const bool spawned = spawn(options, pipe_fds[1]);
    close(pipe_fds[1]);
    if (!spawned) return;
    const std::string line = read_first_line();
    const auto colon = line.rfind(':');
    if (!line.starts_with("listening on ") || colon == std::string::npos) {
      error_ = "the release service did not start: '" + line + "'";
      return;
    }
    const int port = std::stoi(line.substr(colon + 1));
    if (!accepts(port)) {
      error_ = "the release service does not accept on port " + std::to_string(port);
      return;
    }
    port_ = port;
  }

  bool spawn(const ReleaseServiceOptions& options, int stdout_fd) {
    const std::string cert = options.cert;
    std::vector<std::string> args = {
        "python3", "-u", (source_dir() / "tools" / "release-service" / "release_service.py").string(),
        "--root", options.root.string(), "--port", std::to_string(options.port),
        "--cert", tls_fixture(cert + ".pem").string(),
        "--key", tls_fixture(cert + ".key.pem").string()};
    args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    const int result = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
      pid_ = -1;
      error_ = "could not start python3";
      return false;
    }
    return true;
  }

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

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (output_fd_ >= 0) {
      close(output_fd_);
      output_fd_ = -1;
    }
  }

  pid_t pid_ = -1;
  int output_fd_ = -1;
  int port_ = 0;
  std::string error_;
};

}  // namespace orvan::itest
