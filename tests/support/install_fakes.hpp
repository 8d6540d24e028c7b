#pragma once
// Fakes for the download and hand-off tests: an HTTPS transport that answers
// from a table and reads bodies only up to the limit it is given, a launcher
// that records what it was asked to start, and a private staging folder.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/http/http_transport.hpp"
#include "os/process/process.hpp"
#include "support/temp_folder.hpp"

namespace orvan::test {

class FakeTransport {
 public:
  using Answer = std::expected<os::HttpResponse, os::HttpFailure>;

  void answer(const std::string& url, Answer answer) { answers_[url] = std::move(answer); }
  void answer_body(const std::string& url, std::string body, long status = 200) {
    answers_[url] =
        os::HttpResponse{.status = status, .body = std::move(body), .body_error = std::nullopt};
  }

  // Bodies are told to a progress listener in pieces of this many bytes.
  void report_in_pieces_of(std::size_t bytes) { piece_bytes_ = bytes; }

  // A new client on this transport, as the program makes one per download.
  std::unique_ptr<os::HttpClient> client();

  int clients_made() const { return clients_made_; }
  const std::vector<std::string>& requested() const { return requested_; }
  // The body limit each request asked for, for the status it got.
  const std::vector<std::uint64_t>& limits() const { return limits_; }

 private:
  class Client;
  Answer get(const std::string& url, const os::BodyLimit& limit, const os::BodyProgress& on_body);

  std::map<std::string, Answer> answers_;
  int clients_made_ = 0;
  std::vector<std::string> requested_;
  std::vector<std::uint64_t> limits_;
  std::size_t piece_bytes_ = 64;
};

// The bytes at the path a request hands over; nothing when no file is there.
std::optional<std::string> bytes_given(const os::StartRequest& request);

// Besides the request it notes the bytes that the started program would
// read at the path it is given (the installer's own, or a system program's
// last argument), read as it starts; before_start runs first, as another
// program might at that very moment.
class RecordingLauncher final : public os::ProcessLauncher {
 public:
  Status start(const os::StartRequest& request) const override {
    if (before_start) before_start(request);
    started.push_back(request);
    started_bytes.push_back(bytes_given(request));
    if (events != nullptr) events->push_back("start");
    if (failure) return fail(*failure);
    return {};
  }
  mutable std::vector<os::StartRequest> started;
  mutable std::vector<std::optional<std::string>> started_bytes;
  std::function<void(const os::StartRequest&)> before_start;
  std::optional<std::string> failure;
  std::vector<std::string>* events = nullptr;
};

std::string read_file(const std::filesystem::path& path);

void write_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace orvan::test
