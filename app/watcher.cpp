#include "app/watcher.hpp"

#include <exception>
#include <system_error>
#include <thread>

namespace orvan {

bool plan_has_available_app(const Json& plan) {
  const Json* apps = json_member(plan, "apps");
  if (apps == nullptr || !apps->is_array()) return false;
  for (const Json& row : *apps) {
    const Json* available = json_member(row, "available");
    if (available != nullptr && available->is_boolean() && available->get<bool>()) return true;
  }
  return false;
}

namespace {

// One check. A failed emission is as good as a sent one, and so is a check
// that failed outright: either way the next chance is a cycle later, and the
// watcher must never take the process down with it.
void check_once(const shell::AppHandle& app, const PlanBuilder& build_plan) {
  try {
    const Json plan = build_plan(app);
    if (plan_has_available_app(plan)) (void)app.emit(kUpdateEvent, plan);
  } catch (const std::exception&) {
  }
}

}  // namespace

void run_update_watcher(const shell::AppHandle& app, const PlanBuilder& build_plan,
                        const WatcherSchedule& schedule, std::optional<int> cycles) {
  const auto sleep = [&schedule](std::chrono::milliseconds span) {
    if (schedule.sleep) schedule.sleep(span);
    else std::this_thread::sleep_for(span);
  };
  for (int done = 0; !cycles || done < *cycles; ++done) {
    sleep(schedule.first_delay);
    check_once(app, build_plan);
    sleep(schedule.interval);
  }
}

Status start_update_watcher(shell::AppHandle app, PlanBuilder build_plan, WatcherSchedule schedule,
                            std::function<void()> on_start) {
  try {
    std::thread([app = std::move(app), build_plan = std::move(build_plan),
                 schedule = std::move(schedule), on_start = std::move(on_start)] {
      if (on_start) {
        try {
          on_start();
        } catch (const std::exception&) {
        }
      }
      run_update_watcher(app, build_plan, schedule);
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
}

}  // namespace orvan
