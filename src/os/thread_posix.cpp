/*
 * Runs the caller's work on a pthread with the requested stack size and blocks until that thread
 * ends. The caller and the new thread share one Work record on the caller's stack: run_work
 * executes the callable and stores any exception's text there, and the caller turns that text into
 * a failed Status after the join.
 */
#include "os/thread.hpp"

#include <pthread.h>

#include <exception>
#include <string>

#include "os/os_error.hpp"

namespace orvan::os {
namespace {

struct Work {
  std::function<void()> run;
  std::string failure;  // what the work threw, if it threw
};

// pthread's C code calls this: nothing may unwind out of it.
void* run_work(void* data) noexcept {
  auto& work = *static_cast<Work*>(data);
  try {
    work.run();
  } catch (const std::exception& error) {
    work.failure = std::string("the work failed: ") + error.what();
  } catch (...) {
    work.failure = "the work failed";
  }
  return nullptr;
}

class ThreadAttributes {
 public:
  ThreadAttributes() { ok_ = pthread_attr_init(&attr_) == 0; }
  ~ThreadAttributes() {
    if (ok_) pthread_attr_destroy(&attr_);
  }
  // A copy would destroy the same pthread attributes twice.
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;
  bool ok() const { return ok_; }
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_{};
  bool ok_ = false;
};

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  ThreadAttributes attributes;
  if (!attributes.ok()) return fail("cannot create thread attributes");
  // pthread calls return their error number instead of setting errno, so rc itself goes to
  // os_error_text.
  if (int rc = pthread_attr_setstacksize(attributes.get(), stack_bytes); rc != 0)
    return fail(os_error_text(rc));
  Work running{std::move(work), {}};
  pthread_t thread;
  if (int rc = pthread_create(&thread, attributes.get(), run_work, &running); rc != 0)
    return fail(os_error_text(rc));
  // The join must come before failure is read and before running leaves scope, since the new
  // thread uses both through a pointer.
  pthread_join(thread, nullptr);
  if (!running.failure.empty()) return fail(std::move(running.failure));
  return {};
}

}  // namespace orvan::os
