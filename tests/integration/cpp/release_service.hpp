#pragma once
// Runs tools/release-service/release_service.py for a test: started on a free
// (or a given) port with a given root folder, ready once the constructor
// returns, stopped when the object goes away.
//
//   orvan::itest::ReleaseService service({.root = folder});
//   ASSERT_TRUE(service.running()) << service.error();
//   fetch(service.url("/downloads/orvan-shell/release.json"));
//
// The service always runs on this machine's Python; how it is started is the
// platform's part (test_platform_*.cpp). Needs ORVAN_SOURCE_DIR (every
// integration test program gets it).
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// One running service process; it is stopped when this goes away.
class ServiceProcess {
 public:
  virtual ~ServiceProcess() = default;
  // The port the service said it listens on, once it accepts connections; 0
  // and `error` filled in when it didn't start.
  virtual int wait_until_listening(std::string& error) = 0;
};

std::unique_ptr<ServiceProcess> start_service_process(const ReleaseServiceOptions& options,
                                                      std::string& error);

class ReleaseService {
 public:
  explicit ReleaseService(const ReleaseServiceOptions& options) {
    process_ = start_service_process(options, error_);
    if (process_ != nullptr) port_ = process_->wait_until_listening(error_);
  }
  ReleaseService(const ReleaseService&) = delete;
  ReleaseService& operator=(const ReleaseService&) = delete;

  bool running() const { return port_ != 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string origin() const { return "https://localhost:" + std::to_string(port_); }
  std::string url(std::string_view path) const { return origin() + std::string(path); }

 private:
  std::unique_ptr<ServiceProcess> process_;
  int port_ = 0;
  std::string error_;
};

// The port of a first line "listening on https://localhost:PORT"; 0 otherwise.
inline int listening_port(const std::string& line) {
  const auto colon = line.rfind(':');
  if (!line.starts_with("listening on ") || colon == std::string::npos) return 0;
  try {
    return std::stoi(line.substr(colon + 1));
  } catch (...) {
    return 0;
  }
}

}  // namespace orvan::itest
