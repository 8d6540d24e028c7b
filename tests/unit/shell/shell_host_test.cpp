// The shell core on a fake window and a hand-run main loop: which messages
// reach the command handler, what the page is sent back, and how exit waits
// for the answer that asked for it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell_host.hpp"

namespace orvan::shell {
namespace {

using namespace std::chrono_literals;

// Tasks queue here from any thread; the test runs them on its own thread.
class HandRunMainThread final : public MainThread {
 public:
  // The lock is released before the notification, so a waiting run_until can take the mutex at
  // once.
  void post(std::function<void()> task) const override {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    arrived_.notify_all();
  }
  // The delay is ignored: the task stays aside until a test calls run_delayed, which stands for
  // the time having passed. No one is notified, because run_until watches just the ordinary queue.
  void post_after(std::chrono::milliseconds, std::function<void()> task) const override {
    std::lock_guard lock(mutex_);
    delayed_.push_back(std::move(task));
  }

  // Runs tasks as they come until done() holds; false when nothing more came
  // for a long while (a hang guard, not a timing).
  bool run_until(const std::function<bool()>& done) const {
    // done is asked before each task, so tasks behind the one that made it true stay queued.
    while (!done()) {
      std::unique_lock lock(mutex_);
      // The condition is tested before waiting, so a task posted earlier is not missed.
      if (!arrived_.wait_for(lock, 20s, [this] { return !tasks_.empty(); })) return false;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The task must run unlocked: it may post another task, and locking this mutex twice on one
      // thread would hang.
      lock.unlock();
      task();
    }
    return true;
  }
  // Runs what is queued now, waiting for nothing.
  void run_pending() const {
    // The queue is looked at again after each task, so tasks posted by the ones running here are
    // run as well.
    for (;;) {
      std::unique_lock lock(mutex_);
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }
  void drop_delayed() const {
    std::lock_guard lock(mutex_);
    delayed_.clear();
  }
  void run_delayed() const {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      // Taken out under the lock and run after it, so a task can itself call post_after. What it
      // adds waits for the next run_delayed.
      tasks.swap(delayed_);
    }
    for (auto& task : tasks) task();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  mutable std::deque<std::function<void()>> tasks_;
  mutable std::vector<std::function<void()>> delayed_;
};

class FakeWindow final : public PageWindow {
 public:
  Status inject_bridge(const std::string&, const std::string&) override { return {}; }
  void show(const std::string&) override {}
  // Kept as parsed JSON, so tests compare values and not the exact text. The message is expected
  // to parse.
  void post_to_page(const std::string& message) override { log.push_back(*parse_json(message)); }
  // Calls back at once, as a page with nothing left to handle would, so "caught up" is logged
  // before whatever the callback does.
  void after_page_caught_up(std::function<void()> then) override {
    log.emplace_back("caught up");
    then();
  }
  // Reports the closing within the same call, so the host hears on_window_closed while it is still
  // inside close. The listener must be set first, which SetUp does.
  void close() override {
    log.emplace_back("closed");
    listener->on_window_closed();
  }
  PageListener* listener = nullptr;
  std::vector<Json> log;
};

class ShellHostTest : public testing::Test {
 protected:
  // Builds a host whose ending is recorded in ended_ instead of stopping the process. Host and
  // window need each other, so both links are made before a test sends anything.
  void SetUp() override {
    auto created = ShellHost::create(
        StateRegistry{},
        [this](const AppHandle& app, const std::string& name, const Json& args) {
          return handle(app, name, args);
        },
        "app.orvan.test", main_, [] { return Result<std::filesystem::path>("/data"); },
        [this](int code) { ended_.push_back(code); });
    ASSERT_TRUE(created) << created.error();
    host_ = *created;
    window_.listener = host_.get();
    host_->attach(&window_);
  }
  // Queued tasks hold the host: run them, so nothing is left holding it.
  void TearDown() override {
    main_->run_pending();
    // Dropped without running, so a time limit left over from an exit can't end the host again
    // during the clean-up.
    main_->drop_delayed();
  }

  // Each name stands for one way a command can go: a plain answer, an exit asked for in the
  // middle, an exception, an event sent on the way, and an error for an unknown name.
  Result<Json> handle(const AppHandle& app, const std::string& name, const Json& args) {
    if (name == "echo") return args;
    if (name == "quit") {
      // The handler goes on after asking to exit, and its answer still has to reach the page
      // before the window closes.
      app.exit(3);
      return Json("bye");
    }
    if (name == "throw") throw std::runtime_error("broken");
    if (name == "emit") {
      if (Status sent = app.emit("news", args); !sent) return fail(sent.error());
      return Json(nullptr);
    }
    return fail("Command " + name + " not found");
  }

  // An empty token stands for the host's real one, so a message with no token has to be written
  // out by hand, as the b:2 case does.
  std::string call(const std::string& id, const std::string& name,
                   const Json& args = Json::object(), const std::string& token = "") {
    return *write_json(Json{{"token", token.empty() ? host_->bridge_token() : token},
                            {"id", id},
                            {"name", name},
                            {"args", args}});
  }
  bool run_until_logged(std::size_t count) {
    return main_->run_until([&] { return window_.log.size() >= count; });
  }

  std::shared_ptr<HandRunMainThread> main_ = std::make_shared<HandRunMainThread>();
  std::vector<int> ended_;
  std::shared_ptr<ShellHost> host_;
  FakeWindow window_;
};

TEST_F(ShellHostTest, ACallIsAnsweredByItsIdAndErrorsAsText) {
  ASSERT_TRUE(host_->on_page_message(call("a:1", "echo", {{"n", 1}}), true));
  ASSERT_TRUE(host_->on_page_message(call("a:2", "nope"), true));
  ASSERT_TRUE(host_->on_page_message(call("a:3", "throw"), true));
  ASSERT_TRUE(run_until_logged(3));
  // A returned error reaches the page unchanged, while the text of an exception gets "the command
  // failed: " in front. The answers come in the order of the calls.
  EXPECT_EQ(window_.log,
            (std::vector<Json>{Json{{"id", "a:1"}, {"ok", {{"n", 1}}}},
                               Json{{"id", "a:2"}, {"error", "Command nope not found"}},
                               Json{{"id", "a:3"}, {"error", "the command failed: broken"}}}));
  EXPECT_TRUE(ended_.empty());
}

TEST_F(ShellHostTest, MessagesWithoutTheTokenOrFromAnotherPageAreRefusedAndNotRun) {
  const std::string refused = "refused: the message does not come from the app's own page";
  // Either condition is enough to refuse: b:3 has the right token but comes from another page, and
  // b:2 comes from the app's page without a token. Text that is not JSON gets the same refusal.
  const std::vector<std::pair<std::string, bool>> messages = {
      {call("b:1", "quit", {}, std::string(64, '0')), true},
      {R"({"id":"b:2","name":"quit","args":{}})", true},
      {call("b:3", "quit"), false},
      {"not json", true},
      {"", true},
  };
  for (const auto& [text, from_app_page] : messages) {
    const Status outcome = host_->on_page_message(text, from_app_page);
    ASSERT_FALSE(outcome) << text;
    EXPECT_EQ(outcome.error(), refused);
  }
  // Only the echo below runs: nothing of the refused quit calls.
  ASSERT_TRUE(host_->on_page_message(call("b:4", "echo"), true));
  ASSERT_TRUE(run_until_logged(1));
  EXPECT_EQ(window_.log, (std::vector<Json>{Json{{"id", "b:4"}, {"ok", Json::object()}}}));
  EXPECT_TRUE(ended_.empty());
}

TEST_F(ShellHostTest, ExitWaitsForItsReplyAndThePageThenEndsWithTheCode) {
  // Both calls are accepted before the main loop has run at all, so the echo is already waiting
  // when quit asks to exit.
  ASSERT_TRUE(host_->on_page_message(call("c:1", "quit"), true));
  ASSERT_TRUE(host_->on_page_message(call("c:2", "echo"), true));
  ASSERT_TRUE(main_->run_until([&] { return !ended_.empty(); }));
  EXPECT_EQ(window_.log,
            (std::vector<Json>{Json{{"id", "c:1"}, {"ok", "bye"}}, "caught up", "closed"}));
  // One code, although the closing window also reports to the host: the end is announced once.
  EXPECT_EQ(ended_, std::vector<int>{3});
  // While closing, new calls are refused; the one queued after quit never ran.
  const Status late = host_->on_page_message(call("c:3", "echo"), true);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "the application is closing");
}

TEST_F(ShellHostTest, EventsReachThePageInOrderUntilItCloses) {
  ASSERT_TRUE(AppHandle(host_).emit("news", Json{{"n", 1}}));
  ASSERT_TRUE(host_->on_page_message(call("d:1", "emit", {{"n", 2}}), true));
  ASSERT_TRUE(run_until_logged(3));
  // The event sent inside the command comes before that command's own answer.
  EXPECT_EQ(window_.log, (std::vector<Json>{Json{{"event", "news"}, {"payload", {{"n", 1}}}},
                                            Json{{"event", "news"}, {"payload", {{"n", 2}}}},
                                            Json{{"id", "d:1"}, {"ok", nullptr}}}));
  // A lone 0xff byte is not valid UTF-8 and can't be written as JSON, so emit reports the failure
  // to its caller.
  EXPECT_FALSE(AppHandle(host_).emit("news", Json(std::string("\xff"))));
}

TEST_F(ShellHostTest, ExitAskedWhileIdleGoesThroughTheMainLoop) {
  // The thread is joined before the loop runs, so the request has to wait in the queue, and the
  // ending happens on the test's thread.
  std::thread([host = host_] { AppHandle(host).exit(4); }).join();
  ASSERT_TRUE(main_->run_until([&] { return !ended_.empty(); }));
  EXPECT_EQ(ended_, std::vector<int>{4});
  // Sending after the close still counts as success for the caller, though the log holds nothing
  // beyond the two closing entries.
  ASSERT_TRUE(AppHandle(host_).emit("news", Json(1)));
  EXPECT_EQ(window_.log, (std::vector<Json>{"caught up", "closed"}));
}

TEST_F(ShellHostTest, APageThatNeverCatchesUpStillEndsAfterTheLimit) {
  // Neither runs the callback nor reports a closing, so the delayed task is the one thing left
  // that can end the host.
  class StuckWindow final : public PageWindow {
   public:
    Status inject_bridge(const std::string&, const std::string&) override { return {}; }
    void show(const std::string&) override {}
    void post_to_page(const std::string&) override {}
    void after_page_caught_up(std::function<void()>) override {}
    void close() override {}
  } stuck;
  host_->attach(&stuck);
  AppHandle(host_).exit(6);
  // Runs everything exit has queued and still ends nothing, which shows the host is waiting for
  // the page.
  main_->run_pending();
  EXPECT_TRUE(ended_.empty());
  main_->run_delayed();
  EXPECT_EQ(ended_, std::vector<int>{6});
  // stuck goes away with this test, while TearDown still runs tasks, so the host must point at the
  // fixture's window again.
  host_->attach(&window_);
}

TEST_F(ShellHostTest, TheUserClosingAfterExitWasAskedKeepsItsCode) {
  // The main loop is not run between these two calls, so the code 5 must be kept by exit itself
  // and not by a task it posts.
  AppHandle(host_).exit(5);
  host_->on_window_closed();
  EXPECT_EQ(ended_, std::vector<int>{5});
}

TEST_F(ShellHostTest, AFailedWindowWritesWhyAndEndsWithItsOwnStatus) {
  // Capturing has to start before the call that writes, and reading the text below ends it.
  testing::internal::CaptureStderr();
  host_->on_window_failed("the web view's browser process exited");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Orvan Shell: the web view's browser process exited\n");
  // The end is reported within the call, without waiting for the page or the main loop.
  EXPECT_EQ(ended_, std::vector<int>{kWindowFailedExitStatus});
}

}  // namespace
}  // namespace orvan::shell
