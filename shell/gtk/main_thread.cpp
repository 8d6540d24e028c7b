#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include "shell/guarded_task.hpp"

namespace orvan::shell::gtk {
namespace {

using Task = std::function<void()>;

// Called from GLib's C code, which an exception must never unwind through:
// a task that throws is dropped with a note on stderr and the loop goes on.
gboolean run_task(gpointer data) noexcept {
  run_guarded("a main-loop task", *static_cast<Task*>(data));
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) noexcept { delete static_cast<Task*>(data); }

}  // namespace

void post_to_main(std::function<void()> task) {
  // Idle sources of one priority are dispatched in the order they were added,
  // which keeps replies and events in the order they were produced.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), delete_task);
}

void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_task,
                     new Task(std::move(task)), delete_task);
}

}  // namespace orvan::shell::gtk
