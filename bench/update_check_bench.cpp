// The update check in one long-lived process, as the window's command thread
// runs it: services built once at start-up, then CHECKS checks in a row.
//
//   orvan-update-check-bench CHECKS
//
// Uses the configuration this build was made with (origin, key, roots), so the
// local release service must serve signed releases on the built-in origin.
// Prints one line per check, its wall time in seconds; the first line is the
// process's first check. A check whose plan names any problem ends the run
// with status 1, so a broken set-up can't pass for a fast one.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/config.hpp"
#include "app/services.hpp"
#include "release/last_check.hpp"

namespace {

bool plan_is_clean(const orvan::Json& plan) {
  const auto* apps = orvan::json_member(plan, "apps");
  if (apps == nullptr || !apps->is_array() || apps->size() != 3) return false;
  for (const auto& row : *apps) {
    const auto* why = orvan::json_member(row, "why");
    if (why == nullptr || !why->is_null()) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvan;
  const int checks = argc == 2 ? std::atoi(argv[1]) : 0;
  if (checks <= 0) {
    std::fprintf(stderr, "usage: orvan-update-check-bench CHECKS\n");
    return 2;
  }
  const auto services = make_app_services(built_in_config());
  LastCheck last_check;
  for (int check = 0; check < checks; ++check) {
    const auto start = std::chrono::steady_clock::now();
    const Json plan = check_for_updates(*services, last_check);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!plan_is_clean(plan)) {
      std::fprintf(stderr, "update check failed: %s\n", write_json(plan).value_or("?").c_str());
      return 1;
    }
    std::printf("%.6f\n", took.count());
    std::fflush(stdout);
  }
  return 0;
}
