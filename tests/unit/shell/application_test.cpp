// The application put together on a fake window port that records each call:
// the start-up order every backend shares, and where a failing step stops it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/page_routes.hpp"
#include "shell/shell.hpp"
#include "shell/window_port.hpp"

namespace orvan::shell {
namespace {

using Log = std::vector<std::string>;

// Thrown by the fake loop: the one way out of Application::run in a test.
struct LoopRan {};

// Holds what is posted; nothing here needs it run.
class IdleMainThread final : public MainThread {
 public:
  void post(std::function<void()> task) const override { tasks_.push_back(std::move(task)); }
  void post_after(std::chrono::milliseconds, std::function<void()> task) const override {
    tasks_.push_back(std::move(task));
  }

 private:
  // Mutable because post and post_after are const in the MainThread interface.
  mutable std::vector<std::function<void()>> tasks_;
};

// Writes to the same log as the port and the setup hook, so the order of calls across these
// objects can be compared as one list. The log is held by reference and has to outlive the window.
class RecordingWindow final : public PageWindow {
 public:
  RecordingWindow(Log& log, std::string bridge_error)
      : log_(log), bridge_error_(std::move(bridge_error)) {}

  // The call is logged and its arguments kept before the error is looked at, so a failing bridge
  // still appears as the last step in the log.
  Status inject_bridge(const std::string& script, const std::string& token) override {
    log_.emplace_back("inject_bridge");
    this->script = script;
    this->token = token;
    if (!bridge_error_.empty()) return fail(bridge_error_);
    return {};
  }
  void show(const std::string& uri) override { log_.push_back("show " + uri); }
  void post_to_page(const std::string&) override { log_.emplace_back("post_to_page"); }
  void after_page_caught_up(std::function<void()>) override {
    log_.emplace_back("after_page_caught_up");
  }
  void close() override { log_.emplace_back("close"); }

  std::string script;
  std::string token;

 private:
  Log& log_;
  std::string bridge_error_;
};

// A port whose steps can be made to fail: a test sets one of the error texts before the build, and
// an empty text lets that step succeed. Each step logs itself before it checks its error.
class RecordingPort final : public WindowPort {
 public:
  explicit RecordingPort(Log& log) : log_(log) {}

  Status start() override {
    log_.emplace_back("start");
    if (!start_error.empty()) return fail(start_error);
    return {};
  }
  std::shared_ptr<const MainThread> main_thread() override {
    log_.emplace_back("main_thread");
    return std::make_shared<IdleMainThread>();
  }
  // Returns a view, so prefix has to point at text that outlives the port, as the two prefix
  // constants do.
  std::string_view page_prefix() const override { return prefix; }
  void serve_page_files(std::span<const EmbeddedFile> files, const std::string& policy) override {
    std::string names;
    for (const auto& file : files) names += " " + std::string(file.name);
    log_.push_back("serve_page_files" + names + " under " + policy);
  }
  // Script text that has to turn up word for word in the bridge script, where a later test
  // searches for it.
  std::string_view bridge_channel() const override {
    return "return {post: (text) => fake(text)};";
  }
  Result<std::unique_ptr<PageWindow>> create_window(const WindowSpec& shape,
                                                    std::string_view icon_png, bool automation,
                                                    PageListener& listener) override {
    // For the test configuration this gives "create_window main icon PNG automated". A window
    // error returns right after it, before the listener is called.
    log_.push_back("create_window " + shape.label + " icon " + std::string(icon_png) +
                   (automation ? " automated" : ""));
    if (!window_error.empty()) return fail(window_error);
    // A message that doesn't carry the launch token is refused by whoever listens.
    const Status refused = listener.on_page_message("{}", true);
    // A Status is true on success, so despite the variable's name a true value means the message
    // was accepted. The message arrives before create_window has returned, so the listener must be
    // able to refuse it with no window to work with yet.
    log_.emplace_back(refused ? "listener accepted" : "listener refused");
    // The raw pointer is taken before ownership moves to the caller, and it is good just as long
    // as the caller keeps the window. window_out must have been set by then, which the fixture's
    // port() does.
    auto window = std::make_unique<RecordingWindow>(log_, bridge_error);
    *window_out = window.get();
    return std::unique_ptr<PageWindow>(std::move(window));
  }
  // The loop may not return, so throwing is what brings control back to the test's EXPECT_THROW.
  [[noreturn]] void run_loop() override {
    log_.emplace_back("run_loop");
    throw LoopRan{};
  }

  std::string start_error, window_error, bridge_error;
  std::string_view prefix = kAppPagePrefix;
  RecordingWindow** window_out = nullptr;

 private:
  Log& log_;
};

constexpr std::string_view kIndex = "<!doctype html><title>t</title>";
constexpr std::string_view kScript = "console.log(1)";
const EmbeddedFile kFiles[] = {{"index.html", kIndex}, {"app.js", kScript}};

// The page name is a parameter so that a case can ask for a file that is not in kFiles. The data
// folder is a fixed path, which keeps the result independent of the machine's environment.
ShellConfig test_config(std::string page = "index.html") {
  return ShellConfig{
      .identifier = "app.orvan.test",
      .window = {.label = "main",
                 .title = "Test",
                 .page = std::move(page),
                 .width = 640,
                 .height = 480,
                 .min_width = 360,
                 .min_height = 520,
                 .resizable = true},
      .content_security_policy = "default-src 'self'",
      .page_files = kFiles,
      .window_icon_png = "PNG",
      .automation = true,
      .local_data_folder = [] { return Result<std::filesystem::path>("/home/ann/.local/share"); }};
}

// Holds what the port, the window and the setup hook leave behind. They refer to these members, so
// an application built in a test must not outlive the fixture.
class PortApplicationTest : public testing::Test {
 protected:
  // A new port for each build, since build_on takes ownership of the one it gets. Tests that need
  // a different prefix or a fault change the port before moving it in.
  std::unique_ptr<RecordingPort> port() {
    auto port = std::make_unique<RecordingPort>(log_);
    port->window_out = &window_;
    return port;
  }
  // The hook stores what it sees instead of checking it there, so the test can check after run has
  // left through the exception.
  Builder& builder() {
    builder_.setup([this](const AppHandle& app) {
      log_.emplace_back("setup");
      data_dir_ = app.local_data_dir();
      state_ = app.state<int>();
    });
    return builder_;
  }

  Log log_;
  Builder builder_;
  RecordingWindow* window_ = nullptr;
  // Starts as an error, so if the hook is never called the failing assertion says so.
  Result<std::filesystem::path> data_dir_ = fail("the setup hook did not run");
  int* state_ = nullptr;
};

TEST_F(PortApplicationTest, PageServerBeforeWindowBridgeBeforePageAndSetupHookBeforeTheLoop) {
  auto application = builder().build_on(port(), test_config());
  ASSERT_TRUE(application) << application.error();
  // The build stops short of showing the page: the bridge is injected by now, and the page is
  // first loaded in run. "listener refused" comes from the message the fake port sends while
  // creating the window.
  EXPECT_EQ(
      log_,
      (Log{"start", "main_thread", "serve_page_files index.html app.js under default-src 'self'",
           "create_window main icon PNG automated", "listener refused", "inject_bridge"}));

  // Cleared so that the next comparison covers run alone.
  log_.clear();
  EXPECT_THROW((*application)->run(), LoopRan);
  EXPECT_EQ(log_, (Log{"show orvan://app/index.html", "setup", "run_loop"}));
}

TEST_F(PortApplicationTest, TheWindowShowsThePageUnderThePortsOwnOrigin) {
  auto hosted = port();
  // The prefix has to be set before the build, because the port is moved away there.
  hosted->prefix = kHostedPagePrefix;
  auto application = builder().build_on(std::move(hosted), test_config());
  ASSERT_TRUE(application) << application.error();
  log_.clear();
  EXPECT_THROW((*application)->run(), LoopRan);
  EXPECT_EQ(log_, (Log{"show https://app.orvan.example/index.html", "setup", "run_loop"}));
}

TEST_F(PortApplicationTest, TheBridgeScriptCarriesTheLaunchTokenAndTheBackendsChannel) {
  auto application = builder().build_on(port(), test_config());
  ASSERT_TRUE(application) << application.error();
  ASSERT_NE(window_, nullptr);
  // The token handed to the window is the same one the script carries as a quoted string. The
  // search includes the quotes, so a longer text that merely contains the token would not match.
  EXPECT_EQ(window_->token.size(), 64u);
  EXPECT_NE(window_->script.find("'" + window_->token + "'"), std::string::npos);
  EXPECT_NE(window_->script.find("return {post: (text) => fake(text)};"), std::string::npos);
}

TEST_F(PortApplicationTest, TheSetupHookSeesTheRegisteredStateAndTheDataFolder) {
  // State is registered before the build and looked up by its type in the hook, so
  // app.state<int>() finds this 7.
  builder_.states().add(std::make_shared<int>(7));
  auto application = builder().build_on(port(), test_config());
  ASSERT_TRUE(application) << application.error();
  EXPECT_THROW((*application)->run(), LoopRan);
  ASSERT_NE(state_, nullptr);
  // Read after run has thrown, while application is still in scope.
  EXPECT_EQ(*state_, 7);
  ASSERT_TRUE(data_dir_) << data_dir_.error();
  EXPECT_EQ(*data_dir_, std::filesystem::path("/home/ann/.local/share") / "app.orvan.test");
}

TEST_F(PortApplicationTest, AFailingStepEndsTheBuildWithItsTextAndNothingAfterItRuns) {
  // One fault per case. The expected log ends with the last port or window call made, so it shows
  // both how far the build came and that nothing followed.
  struct Case {
    const char* label;
    std::function<void(RecordingPort&)> break_port;
    std::string page;
    std::string error;
    Log log;
  };
  // Ends at create_window, without "listener refused", because the fake returns its window error
  // before it sends the message.
  const Log through_window = {"start", "main_thread",
                              "serve_page_files index.html app.js under default-src 'self'",
                              "create_window main icon PNG automated"};
  Log through_bridge = through_window;
  through_bridge.insert(through_bridge.end(), {"listener refused", "inject_bridge"});
  // The missing page leaves just "start" in the log: the page name is checked after the port has
  // started but before the main thread is asked for or any file is served.
  const std::vector<Case> cases = {
      {"start",
       [](RecordingPort& p) { p.start_error = "no display"; },
       "index.html",
       "no display",
       {"start"}},
      {"missing page",
       [](RecordingPort&) {},
       "missing.html",
       "the page missing.html is not among the embedded files",
       {"start"}},
      {"window", [](RecordingPort& p) { p.window_error = "the window icon can't be read"; },
       "index.html", "the window icon can't be read", through_window},
      {"bridge", [](RecordingPort& p) { p.bridge_error = "no message handler"; }, "index.html",
       "no message handler", through_bridge},
  };
  for (const Case& c : cases) {
    // The log is shared by the cases, so entries of the one before have to go first.
    log_.clear();
    auto broken = port();
    c.break_port(*broken);
    auto application = builder().build_on(std::move(broken), test_config(c.page));
    ASSERT_FALSE(application) << c.label;
    EXPECT_EQ(application.error(), c.error) << c.label;
    EXPECT_EQ(log_, c.log) << c.label;
  }
}

}  // namespace
}  // namespace orvan::shell
