// The watcher's thread and the command thread at once, as in the running
// program: both build update plans (each records LastCheck), the commands
// also read LastCheck for the About information and write the staging slot.
// Under ThreadSanitizer (scripts/tsan.sh) an access outside the locks shows here.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/commands.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "empty_pc.hpp"
#include "fake_host.hpp"

namespace orvan {
namespace {

constexpr char kPublisherKey[] =
    "aNlvpAjbfGsT5sYK2j4VmJshIOKtPcY5HJfiwPU1WFQx9mZnMF2X5kDfBNAHfhIY3ob7fXN/65RQN2DBdNj58Q==";

// A PC with nothing installed, and a release service that never answers.
struct OfflinePc {
  test::EmptyPc pc;

  std::shared_ptr<const AppServices> services() const {
    return std::make_shared<const AppServices>(
        AppServices{.config = {.release_origin = "https://kestrin.test",
                               .link_prefixes = {},
                               .publisher_key = kPublisherKey,
                               .roots_pem = ""},
                    .agent = {},
                    .release = {.origin = "https://kestrin.test",
                                .publisher_key = std::string(kPublisherKey),
                                .fetch_json = [](const std::string&) -> Result<Json> {
                                  return fail("offline");
                                }},
                    .probes = pc.sources()});
  }
};

std::uint64_t last_check_of(const shell::AppHandle& app) {
  return app.state<LastCheck>()->with([](std::uint64_t& value) noexcept { return value; });
}

TEST(SharedStateThreads, TheWatcherAndTheCommandsUseItAtOnce) {
  constexpr int kRounds = 100;
  const OfflinePc pc;
  const auto services = pc.services();
  auto [host, app] = test::make_fake_app();
  ASSERT_EQ(last_check_of(app), 0u);

  WatcherSchedule schedule;
  schedule.sleep = [](std::chrono::milliseconds) {};
  std::thread watcher([&, app = app] {
    run_update_watcher(app, watcher_plan_builder(services), schedule, kRounds);
  });
  int answered = 0;
  for (int i = 0; i < kRounds; ++i) {
    answered += handle_command(*services, app, "about_info", Json::object()).has_value();
    answered += handle_command(*services, app, "update_check", Json::object()).has_value();
    answered += handle_command(*services, app, "update_cancel", Json::object()).has_value();
  }
  watcher.join();

  EXPECT_EQ(answered, 3 * kRounds);
  EXPECT_GT(last_check_of(app), 0u);
  EXPECT_TRUE(host->events().empty());  // offline, nothing is available
}

}  // namespace
}  // namespace orvan
