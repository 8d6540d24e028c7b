#include "app/watcher.hpp"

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

void run_update_watcher(const shell::AppHandle& app, const PlanBuilder& build_plan,
                        const WatcherSchedule& schedule, std::optional<int> cycles) {
  const auto sleep = [&schedule](std::chrono::milliseconds span) {
    if (schedule.sleep) schedule.sleep(span);
    else std::this_thread::sleep_for(span);
  };
  for (int done = 0; !cycles || done < *cycles; ++done) {
    sleep(schedule.first_delay);
    const Json plan = build_plan(app);
    // A failed emission is as good as a sent one: the next chance is a cycle later.
    if (plan_has_available_app(plan)) (void)app.emit(kUpdateEvent, plan);
    sleep(schedule.interval);
  }
}

Status start_update_watcher(shell::AppHandle app, PlanBuilder build_plan,
                            WatcherSchedule schedule) {
  try {
    std::thread([app = std::move(app), build_plan = std::move(build_plan),
                 schedule = std::move(schedule)] {
      run_update_watcher(app, build_plan, schedule);
    }).detach();
    return {};
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
}

}  // namespace orvan
