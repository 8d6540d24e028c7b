#include "shell/command_thread.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace orvan::shell {

struct CommandThread::Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> jobs;
  bool stopping = false;

  // Blocks until there is a job; nothing once the thread is asked to stop.
  std::function<void()> next() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [this] { return stopping || !jobs.empty(); });
    if (stopping) return {};
    auto job = std::move(jobs.front());
    jobs.pop_front();
    return job;
  }
};

CommandThread::CommandThread() : queue_(std::make_shared<Queue>()) {
  // Detached: the process may end while a command still waits on the network,
  // and nothing must wait for it then.
  std::thread([queue = queue_] {
    while (auto job = queue->next()) job();
  }).detach();
}

CommandThread::~CommandThread() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    queue_->jobs.clear();
  }
  queue_->ready.notify_all();
}

void CommandThread::submit(std::function<void()> job) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
  }
  queue_->ready.notify_one();
}

}  // namespace orvan::shell
