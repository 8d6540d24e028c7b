/*
 * Registers the staging slot and LastCheck at start-up and finds them again by their type through
 * the app handle.
 */
#include "app/state.hpp"

#include <memory>
#include <string>

#include "app/startup.hpp"

namespace orvan {
namespace {

constexpr char kNoStagingSlot[] = "the staging slot is not registered";
constexpr char kNoLastCheck[] = "LastCheck is not registered";

template <class T>
T& registered(const shell::AppHandle& app, const char* missing) {
  T* state = app.state<T>();
  // end_broken_start doesn't return, so the dereference below never meets a null pointer.
  if (state == nullptr) end_broken_start(missing);
  return *state;
}

}  // namespace

void register_shared_state(shell::StateRegistry& states) {
  states.add(std::make_shared<StagingSlot>());
  states.add(std::make_shared<LastCheck>());
}

// Returns the fault so that the caller decides how to end. With both objects missing, only the
// staging slot is named.
Status check_shared_state(const shell::AppHandle& app) {
  if (app.state<StagingSlot>() == nullptr) return fail(kNoStagingSlot);
  if (app.state<LastCheck>() == nullptr) return fail(kNoLastCheck);
  return {};
}

StagingSlot& staging_slot(const shell::AppHandle& app) {
  return registered<StagingSlot>(app, kNoStagingSlot);
}

LastCheck& last_check(const shell::AppHandle& app) {
  return registered<LastCheck>(app, kNoLastCheck);
}

}  // namespace orvan
