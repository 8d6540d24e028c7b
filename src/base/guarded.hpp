#pragma once
// A value behind its own lock. What runs under the lock must be noexcept (the
// compiler holds every caller to it): the value is never left half-changed by
// an exception, so the lock has no broken state to report.
#include <mutex>
#include <type_traits>
#include <utility>

namespace orvan {

template <class T>
class Guarded {
 public:
  explicit Guarded(T initial = T{}) : value_(std::move(initial)) {}

  // Runs fn(value) under the lock and gives back a copy of what it returns.
  template <class Fn>
    requires std::is_nothrow_invocable_v<Fn, T&>
  auto with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(value_);
  }

  // Runs fn(value) under the lock, for a change that gives nothing back.
  template <class Fn>
    requires(std::is_nothrow_invocable_v<Fn, T&> && std::is_void_v<std::invoke_result_t<Fn, T&>>)
  void update(Fn&& fn) {
    std::lock_guard lock(mutex_);
    std::forward<Fn>(fn)(value_);
  }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace orvan
