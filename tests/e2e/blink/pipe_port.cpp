/*
 * Stands in for a native window by turning each window call into a JSON message and each driver
 * message into a listener call. A detached reader thread takes messages off the channel and posts
 * them to the loop, where PageSide handles them in order. PageSide holds the state that the port
 * and its window share: the served files, the listener, the closed flag and the callbacks waiting
 * for the page. The listener is attached when the window is created; until then, posts and
 * closings are dropped.
 */
#include "pipe_port.hpp"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <thread>

#include "loop_thread.hpp"
#include "shell/page_routes.hpp"
#include "shell/shell.hpp"
#include "shell/web_message_channel.hpp"

namespace orvan::blink {
namespace {

// As on WebView2, the app's pages live under the hosted https origin.
constexpr std::string_view kPrefix = shell::kHostedPagePrefix;

// Takes three bytes at a time as a 24-bit group and writes four 6-bit digits, with "=" for each
// missing byte. "Ma" gives the indexes 19, 22 and 4 and one pad: "TWE=".
std::string base64(std::string_view bytes) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    // The cast to an unsigned byte comes first because a plain char may be negative, and its sign
    // bits would spill over the rest of the group.
    std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16U;
    if (left > 1)
      group |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8U;
    if (left > 2) group |= static_cast<std::uint8_t>(bytes[at + 2]);
    text += kDigits[(group >> 18U) & 63U];
    text += kDigits[(group >> 12U) & 63U];
    text += left > 1 ? kDigits[(group >> 6U) & 63U] : '=';
    text += left > 2 ? kDigits[group & 63U] : '=';
  }
  return text;
}

std::string string_member(const Json& message, std::string_view key) {
  return json_string_member(message, key).value_or("");
}

// Returns the id as the JSON value it came as, so a reply echoes exactly what the driver sent, or
// null if it sent none.
Json id_of(const Json& message) {
  const Json* id = json_member(message, "id");
  return id != nullptr ? *id : Json();
}

// What the page side of the port keeps; main thread only.
class PageSide {
 public:
  explicit PageSide(std::unique_ptr<DriverChannel> channel) : channel_(std::move(channel)) {}

  DriverChannel& channel() { return *channel_; }
  // A failed send is only logged, so callers carry on as if the message had gone out. The end of
  // the driver's side is noticed by the reader thread instead.
  void send(const Json& message) {
    if (auto sent = channel_->send(message); !sent)
      std::fprintf(stderr, "orvan-pipe-host: %s\n", sent.error().c_str());
  }

  // Keeps a view of the files, not a copy, so the caller's file table must outlive the page
  // requests.
  void serve(std::span<const EmbeddedFile> files, std::string policy) {
    files_ = files;
    policy_ = std::move(policy);
  }
  // Not owned; the listener must stay alive for as long as the loop can deliver events.
  void attach(shell::PageListener& listener) { listener_ = &listener; }

  // The id the driver answers once the page has caught up.
  long long catch_up(std::function<void()> then) {
    // Each call gets a fresh id, so several waits can be open at once and be answered in any
    // order.
    const long long id = next_catch_up_++;
    catching_up_.emplace(id, std::move(then));
    return id;
  }

  void handle(const Json& message) {
    const std::string type = string_member(message, "type");
    if (type == "post") return on_post(message);
    if (type == "page-request") return on_page_request(message);
    if (type == "navigation-starting") return on_navigation(message);
    if (type == "caught-up") return on_caught_up(message);
    if (type == "closed") return window_closed();
    std::fprintf(stderr, "orvan-pipe-host: a driver message of unknown type \"%s\"\n",
                 type.c_str());
  }

  // Can be reached twice, by the "closed" message and again when the pipe ends. The flag lets the
  // listener hear it once, and is set before the call so that a nested closing also stops here.
  void window_closed() {
    if (listener_ == nullptr || closed_) return;
    closed_ = true;
    listener_->on_window_closed();
  }

 private:
  void on_post(const Json& message) {
    if (listener_ == nullptr || closed_) return;
    const std::string url = string_member(message, "url");
    // WebMessageReceived gives the text only when the page posted a string.
    const std::string text = string_member(message, "text");
    // The source address is reduced to a yes or no for the listener, which decides whether to take
    // the message; a refusal goes back to the driver with its reason.
    if (auto taken = listener_->on_page_message(text, shell::is_app_uri(kPrefix, url)); !taken)
      send({{"type", "refused"}, {"url", url}, {"error", taken.error()}});
  }

  void on_page_request(const Json& message) {
    const auto answer = shell::answer_page_request(files_, kPrefix, string_member(message, "url"));
    // The body travels as Base64 because a file may hold bytes that aren't valid text in a JSON
    // string.
    send({{"type", "page-file"},
          {"id", id_of(message)},
          {"status", answer.status},
          {"reason", answer.reason},
          {"contentType", answer.content_type},
          {"contentSecurityPolicy", policy_},
          {"body", base64(answer.body)}});
  }

  // As NavigationStarting does: only the app's own pages may be shown.
  void on_navigation(const Json& message) {
    // Answers in both cases, since the driver matches the verdict to its request by id.
    send({{"type", "navigation"},
          {"id", id_of(message)},
          {"allow", shell::is_app_uri(kPrefix, string_member(message, "url"))}});
  }

  void on_caught_up(const Json& message) {
    const Json id = id_of(message);
    // The type is checked before get, which would otherwise throw or convert a value that isn't an
    // integer.
    if (!id.is_number_integer()) return;
    auto found = catching_up_.find(id.get<long long>());
    if (found == catching_up_.end()) return;
    // Taken out of the map before it runs, so a repeated answer finds nothing and the callback is
    // free to start another wait.
    auto then = std::move(found->second);
    catching_up_.erase(found);
    then();
  }

  std::unique_ptr<DriverChannel> channel_;
  std::span<const EmbeddedFile> files_;
  std::string policy_;
  shell::PageListener* listener_ = nullptr;
  bool closed_ = false;
  long long next_catch_up_ = 1;
  std::map<long long, std::function<void()>> catching_up_;
};

// Holds only a reference to the port's PageSide, so the window must not be used after the port is
// gone.
class PipeWindow final : public shell::PageWindow {
 public:
  explicit PipeWindow(PageSide& side) : side_(side) {}

  Status inject_bridge(const std::string& script, const std::string& /*token*/) override {
    side_.send({{"type", "bridge"}, {"script", script}});
    return {};
  }
  void show(const std::string& uri) override { side_.send({{"type", "show"}, {"url", uri}}); }
  void post_to_page(const std::string& message) override {
    side_.send({{"type", "message"}, {"text", message}});
  }
  void after_page_caught_up(std::function<void()> then) override {
    // The callback is stored while the message is being built, so its id is known before the
    // driver can answer.
    side_.send({{"type", "catch-up"}, {"id", side_.catch_up(std::move(then))}});
  }
  void close() override { side_.send({{"type", "close"}}); }

 private:
  PageSide& side_;
};

class PipePort final : public shell::WindowPort {
 public:
  explicit PipePort(std::unique_ptr<DriverChannel> channel)
      : loop_(std::make_shared<LoopThread>()), side_(std::move(channel)) {}

  Status start() override { return {}; }
  std::shared_ptr<const shell::MainThread> main_thread() override { return loop_; }
  std::string_view page_prefix() const override { return kPrefix; }

  void serve_page_files(std::span<const EmbeddedFile> files,
                        const std::string& content_security_policy) override {
    side_.serve(files, content_security_policy);
  }

  std::string_view bridge_channel() const override { return shell::web_message_channel_js(); }

  Result<std::unique_ptr<shell::PageWindow>> create_window(const shell::WindowSpec& shape,
                                                           std::string_view /*icon_png*/,
                                                           bool /*automation*/,
                                                           shell::PageListener& listener) override {
    // Attached before the driver is told of the window, so its first events already have a
    // listener.
    side_.attach(listener);
    side_.send({{"type", "window"},
                {"title", shape.title},
                {"width", shape.width},
                {"height", shape.height}});
    return std::unique_ptr<shell::PageWindow>(std::make_unique<PipeWindow>(side_));
  }

  [[noreturn]] void run_loop() override {
    // The reader hands each message to the loop, so the listener hears
    // everything on the main thread, as a real view's events come.
    std::thread([this] {
      // An empty result ends the loop, while an error costs only that one line and reading goes
      // on.
      while (auto message = side_.channel().receive()) {
        if (!*message) {
          std::fprintf(stderr, "orvan-pipe-host: %s\n", message->error().c_str());
          continue;
        }
        loop_->post([this, received = std::move(**message)] { side_.handle(received); });
      }
      // Posted after every message read, so the listener hears those before the window counts as
      // closed.
      loop_->post([this] { side_.window_closed(); });
    }).detach();
    // Never returns, which keeps this port alive for the detached thread that captured it.
    loop_->run();
  }

 private:
  // Shared because main_thread hands it out, and a holder may keep it longer than the port.
  std::shared_ptr<LoopThread> loop_;
  PageSide side_;
};

}  // namespace

std::unique_ptr<shell::WindowPort> make_pipe_port(std::unique_ptr<DriverChannel> channel) {
  return std::make_unique<PipePort>(std::move(channel));
}

}  // namespace orvan::blink
