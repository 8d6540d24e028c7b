/*
 * Runs a callable behind a catch-all, so a failure ends as one line on stderr.
 */
#include "shell/guarded_task.hpp"

#include <cstdio>
#include <exception>

namespace orvan::shell {

void run_guarded(std::string_view what, const std::function<void()>& task) noexcept {
  // The precision in %.*s must be an int; it bounds a view that may lack a terminator.
  const int length = static_cast<int>(what.size());
  try {
    task();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Orvan Shell: %.*s failed: %s\n", length, what.data(), error.what());
  } catch (...) {
    std::fprintf(stderr, "Orvan Shell: %.*s failed\n", length, what.data());
  }
}

}  // namespace orvan::shell
