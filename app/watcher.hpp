#pragma once
// The background update watcher: 20 s after start, then 6 h after each of its
// checks, it builds the update plan and tells the page when an app is available.
#include <chrono>
#include <functional>
#include <optional>

#include "base/json.hpp"
#include "base/result.hpp"
#include "shell/app_handle.hpp"

namespace orvan {

inline constexpr char kUpdateEvent[] = "orvan-update";

struct WatcherSchedule {
  std::chrono::milliseconds first_delay = std::chrono::seconds(20);
  std::chrono::milliseconds interval = std::chrono::seconds(21600);
  std::function<void(std::chrono::milliseconds)> sleep;  // a plain sleep when empty
};

// Builds one update plan (recording LastCheck on the way).
using PlanBuilder = std::function<Json(const shell::AppHandle&)>;

// True when the plan's "apps" array holds an element whose "available" is the JSON true.
bool plan_has_available_app(const Json& plan);

// Runs watcher cycles: forever, or `cycles` times (for tests).
void run_update_watcher(const shell::AppHandle& app, const PlanBuilder& build_plan,
                        const WatcherSchedule& schedule, std::optional<int> cycles = std::nullopt);

// Starts the watcher on its own detached thread with its own copy of the handle.
// `on_start`, when given, runs first on that thread; what it throws is dropped.
Status start_update_watcher(shell::AppHandle app, PlanBuilder build_plan,
                            WatcherSchedule schedule = {}, std::function<void()> on_start = {});

}  // namespace orvan
