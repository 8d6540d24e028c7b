#include "support/install_fakes.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "os/files/path_join.hpp"

namespace orvan::test {

class FakeTransport::Client final : public os::HttpClient {
 public:
  explicit Client(FakeTransport& transport) : transport_(transport) {}
  std::expected<os::HttpResponse, os::HttpFailure> get(
      const std::string& url, const os::BodyLimit& limit,
      const os::BodyProgress& on_body) const override {
    return transport_.get(url, limit, on_body);
  }

 private:
  FakeTransport& transport_;
};

std::unique_ptr<os::HttpClient> FakeTransport::client() {
  ++clients_made_;
  return std::make_unique<Client>(*this);
}

FakeTransport::Answer FakeTransport::get(const std::string& url, const os::BodyLimit& limit,
                                         const os::BodyProgress& on_body) {
  requested_.push_back(url);
  auto it = answers_.find(url);
  if (it == answers_.end())
    return os::HttpResponse{.status = 404, .body = "", .body_error = std::nullopt};
  // Works on a copy, so cutting the body to one request's limit leaves the stored answer whole for
  // the next.
  Answer answer = it->second;
  if (answer) {
    const std::uint64_t allowed = limit(answer->status);
    limits_.push_back(allowed);
    if (answer->body.size() > allowed) answer->body.resize(allowed);
    // Reports running totals, not piece sizes: 150 bytes in pieces of 64 give 64, 128, 150. The
    // piece size must be above zero for the loop to end.
    for (std::size_t read = 0; read < answer->body.size();) {
      read = std::min(read + piece_bytes_, answer->body.size());
      os::report_body_progress(on_body, read);
    }
  }
  return answer;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::string> bytes_given(const os::StartRequest& request) {
  const bool by_path =
      request.target == os::StartRequest::Target::installer || request.arguments.empty();
  const std::filesystem::path path =
      by_path ? request.program : os::path_from_utf8(request.arguments.back().text);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return read_file(path);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace orvan::test
