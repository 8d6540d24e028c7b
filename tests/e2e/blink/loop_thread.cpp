/*
 * Runs posted tasks one at a time on the thread that calls run. Posting threads add to a
 * mutex-guarded queue and wake the loop; next moves due timed tasks in behind the ready ones and
 * hands back the front task.
 */
#include "loop_thread.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>

namespace orvan::blink {

using Clock = std::chrono::steady_clock;
using Task = std::function<void()>;

struct LoopThread::Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> ready;
  std::multimap<Clock::time_point, Task> timed;  // equal times keep their order

  // The next task to run, waiting until one is ready or due.
  Task next() {
    std::unique_lock lock(mutex);
    for (;;) {
      // Due tasks join the back of ready, so a timed task runs after those already waiting,
      // however late it is.
      while (!timed.empty() && timed.begin()->first <= Clock::now()) {
        ready.push_back(std::move(timed.begin()->second));
        timed.erase(timed.begin());
      }
      if (!ready.empty()) {
        // Moved out and returned, which releases the mutex before the task runs; a task can
        // therefore post more tasks without deadlock.
        Task task = std::move(ready.front());
        ready.pop_front();
        return task;
      }
      // A post may end either wait early, so the loop looks at both queues again after waking.
      if (timed.empty()) wake.wait(lock);
      else wake.wait_until(lock, timed.begin()->first);
    }
  }
};

LoopThread::LoopThread() : queue_(std::make_shared<Queue>()) {}

void LoopThread::post(std::function<void()> task) const {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->ready.push_back(std::move(task));
  }
  queue_->wake.notify_one();
}

void LoopThread::post_after(std::chrono::milliseconds delay, std::function<void()> task) const {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->timed.emplace(Clock::now() + delay, std::move(task));
  }
  queue_->wake.notify_one();
}

void LoopThread::run() const {
  for (;;) {
    Task task = queue_->next();
    try {
      task();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "orvan-pipe-host: a main-loop task failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "orvan-pipe-host: a main-loop task failed\n");
    }
  }
}

}  // namespace orvan::blink
