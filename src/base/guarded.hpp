#pragma once
// A value behind its own lock. A holder that leaves with an exception marks the
// lock broken; a broken lock is neither read nor written again.
#include <mutex>
#include <optional>
#include <utility>

namespace orvan {

template <class T>
class Guarded {
 public:
  explicit Guarded(T initial = T{}) : value_(std::move(initial)) {}

  // Runs fn(value) under the lock. Nothing when the lock is broken.
  template <class Fn>
  auto with(Fn&& fn) -> std::optional<std::invoke_result_t<Fn, T&>>
    requires(!std::is_void_v<std::invoke_result_t<Fn, T&>>)
  {
    std::lock_guard lock(mutex_);
    if (broken_) return std::nullopt;
    BreakOnUnwind guard{broken_};
    auto result = std::forward<Fn>(fn)(value_);
    guard.armed = false;
    return result;
  }

  // Runs fn(value) under the lock; false when the lock is broken.
  template <class Fn>
  bool update(Fn&& fn)
    requires std::is_void_v<std::invoke_result_t<Fn, T&>>
  {
    std::lock_guard lock(mutex_);
    if (broken_) return false;
    BreakOnUnwind guard{broken_};
    std::forward<Fn>(fn)(value_);
    guard.armed = false;
    return true;
  }

  bool broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
  }

 private:
  struct BreakOnUnwind {
    bool& broken;
    bool armed = true;
    ~BreakOnUnwind() {
      if (armed) broken = true;
    }
  };

  mutable std::mutex mutex_;
  bool broken_ = false;
  T value_;
};

}  // namespace orvan
