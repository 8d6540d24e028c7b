/*
 * Carries tasks from any thread to the thread that owns a message-only window. A posted task goes
 * into a locked deque together with one window message, and the window procedure answers that
 * message by running the task at the front. A delayed task first travels the same way to set a
 * timer on the window's thread; when the timer fires, the task joins the deque again. The window
 * finds its queue through the owner pointer stored at creation and cleared at destruction.
 */
#include "shell/webview2/message_queue.hpp"

#include <algorithm>
#include <cstdio>

#include "os/os_error.hpp"
#include "os/win32_last_error.hpp"
#include "shell/guarded_task.hpp"
#include "shell/webview2/window_data.hpp"

namespace orvan::shell::webview2 {
namespace {

constexpr wchar_t kQueueClass[] = L"OrvanShellTaskQueue";
constexpr UINT kRunTask = WM_APP + 1;

Status register_queue_class(WNDPROC procedure) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = kQueueClass;
  // A second queue in the same process finds the class registered already, which is no failure.
  if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("the task queue's window class can't be registered: " +
                os::os_error_text(os::last_error_code()));
  return {};
}

}  // namespace

Result<std::shared_ptr<MessageQueue>> MessageQueue::create() {
  if (Status registered = register_queue_class(window_procedure); !registered)
    return fail(registered.error());
  std::shared_ptr<MessageQueue> queue(new MessageQueue());
  queue->window_ = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), queue.get());
  if (queue->window_ == nullptr)
    return fail("the task queue's window can't be made: " +
                os::os_error_text(os::last_error_code()));
  return queue;
}

MessageQueue::~MessageQueue() {
  // The owner is cleared first, so messages sent during destruction go to DefWindowProcW and not
  // to a half-destroyed queue. DestroyWindow works only on the thread that made the window, so the
  // last reference has to be released there.
  set_owner(window_, nullptr);
  DestroyWindow(window_);
}

void MessageQueue::post(std::function<void()> task) const {
  // Held across both the push and the PostMessageW call: if posting fails, pop_back() then removes
  // this very task, not one another thread added in between.
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  // One message per task: each takes the oldest task off the queue.
  if (!PostMessageW(window_, kRunTask, 0, 0)) tasks_.pop_back();
}

// The delay counts from when the posted task runs, not from this call.
void MessageQueue::post_after(std::chrono::milliseconds delay, std::function<void()> task) const {
  // A timer belongs to the thread of its window: it is set from there.
  post([this, delay, task = std::move(task)]() mutable { start_timer(delay, std::move(task)); });
}

void MessageQueue::start_timer(std::chrono::milliseconds delay, std::function<void()> task) const {
  // Each timer gets its own id, because SetTimer with an id in use would replace the running
  // timer.
  const UINT_PTR id = next_timer_++;
  timed_tasks_.emplace(id, std::move(task));
  // Clamped before the cast to UINT: a delay of 0 or below becomes USER_TIMER_MINIMUM, 10 ms.
  const auto milliseconds = static_cast<UINT>(std::max<std::chrono::milliseconds::rep>(
      USER_TIMER_MINIMUM,
      std::min<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MAXIMUM)));
  if (SetTimer(window_, id, milliseconds, nullptr) == 0) {
    std::fprintf(stderr, "Orvan Shell: a timer can't be set: %s\n",
                 os::os_error_text(os::last_error_code()).c_str());
    timed_tasks_.erase(id);
  }
}

void MessageQueue::fire_timer(UINT_PTR id) const {
  // A Win32 timer repeats until killed. KillTimer doesn't remove a WM_TIMER already queued, so an
  // id without a task is ignored below.
  KillTimer(window_, id);
  auto found = timed_tasks_.find(id);
  if (found == timed_tasks_.end()) return;
  std::function<void()> task = std::move(found->second);
  timed_tasks_.erase(found);
  post(std::move(task));  // behind what is queued already
}

void MessageQueue::run_next() const {
  std::function<void()> task;
  {
    // The lock covers only the removal. The task runs after it is released, since a task that
    // calls post() would otherwise lock the same mutex twice.
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  run_guarded("a main-loop task", task);
}

LRESULT CALLBACK MessageQueue::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) noexcept {
  if (message == WM_NCCREATE) take_owner_from_creation(window, lparam);
  const auto* queue = owner_of<const MessageQueue>(window);
  if (queue != nullptr && message == kRunTask) {
    queue->run_next();
    return 0;
  }
  if (queue != nullptr && message == WM_TIMER) {
    queue->fire_timer(wparam);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace orvan::shell::webview2
