// A window on the GTK shell with a test page and a test command handler. The
// page runs its checks and reports each outcome through a "probe" message
// handler that this program adds to the view; every report is printed as one
// line "PROBE <text>" on standard output. window_test.py reads the lines and
// the exit status.
//
// The one argument picks what the run does (the page asks for it first):
//   (none)                 the page's checks, then exit(3) from a command
//   --close-window         the window is closed, as by its user, while a command
//                          that never ends runs and another thread sleeps
//   --close-after-exit     a command asks for exit(5), then the user closes the
//                          window while that command still runs
//   --exit-from-thread     once the page is idle, a thread of the setup hook
//                          asks for exit(4)
//   --reload-after-crash   the page counts its loads; the test kills the web
//                          process while the first load's count is still being
//                          answered, and the second load quits
//   --icon=not-png, --icon=truncated
//                          a window icon that can't be read: build fails
//   --no-threads           no new thread can start: build fails
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "os/files/paths.hpp"
#include "shell/shell.hpp"
#include "shell/window_port.hpp"

namespace {

using orvan::Json;
using orvan::Result;
using orvan::shell::AppHandle;

constexpr char kPolicy[] =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "connect-src ipc:; media-src 'none'";

constexpr std::string_view kIndex = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>probe</title></head>
<body><p id="out">probe page</p><script src="probe.js"></script></body></html>
)";

constexpr std::string_view kProbeScript = R"JS((async function () {
  'use strict';
  const probe = (text) => window.webkit.messageHandlers.probe.postMessage(String(text));
  probe('bridge:' + typeof window.__SHELL__);
  const invoke = window.__SHELL__.core.invoke;
  const listen = window.__SHELL__.event.listen;
  const outcome = (promise) => promise.then((value) => 'resolved:' + JSON.stringify(value),
                                            (error) => 'rejected:' + typeof error + ':' + error);

  async function checks() {
    probe('echo:' + await outcome(invoke('echo', {text: 'ünï ✦ "q" </script>', n: 7})));
    probe('unknown:' + await outcome(invoke('nope')));
    probe('fail:' + await outcome(invoke('fail')));
    probe('no-args:' + await outcome(invoke('echo')));
    probe('bad-listen:' + await outcome(listen('no spaces', () => {})));
    probe('emit-invalid:' + await outcome(invoke('emit_invalid')));

    const fromThread = new Promise((resolve) => {
      listen('from-thread', (event) => resolve(event)).then(() => invoke('emit_from_thread'));
    });
    probe('event:from-thread:' + JSON.stringify(await fromThread));

    const removed = [];
    const unlisten = await listen('twice', () => removed.push('first'));
    await listen('twice', () => removed.push('second'));
    unlisten();
    await invoke('emit_twice');
    await new Promise((resolve) => setTimeout(resolve, 300));
    probe('unlisten:' + JSON.stringify(removed));

    await slowCommand();

    const order = await Promise.all([1, 2, 3, 4, 5].map((i) => invoke('order', {i: i})));
    probe('order:' + JSON.stringify(order));

    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const raw = frame.contentWindow.webkit.messageHandlers.orvan;
    probe('foreign:' + await outcome(raw.postMessage(JSON.stringify({name: 'echo', args: {}}))));
    probe('forged:' + await outcome(raw.postMessage(JSON.stringify({token: '0'.repeat(64), name: 'echo', args: {}}))));
    probe('opened:' + String(window.open('https://example.invalid/') === null));

    probe('data-dir:' + await outcome(invoke('data_dir')));
    invoke('quit').then((value) => probe('reply:quit:' + value), (error) => probe('quit-failed:' + error));
    invoke('echo', {late: true}).then((value) => probe('late:' + JSON.stringify(value)));
  }

  async function slowCommand() {
    await listen('during-slow', () => probe('event:during-slow'));
    probe('reply:slow:' + await outcome(invoke('slow')));
  }

  async function exitThenClose() {
    probe('reply:exit_then_close:' + await outcome(invoke('exit_then_close')));
  }

  async function idle() {
    probe('echo:' + await outcome(invoke('echo', {})));
    probe('idle');
  }

  async function countLoads() {
    probe('loading');
    const loads = await invoke('count_load');
    probe('loaded:' + loads);
    if (loads >= 2) invoke('quit');
  }

  const runs = {'checks': checks, 'close-window': slowCommand, 'close-after-exit': exitThenClose,
                'exit-from-thread': idle, 'reload-after-crash': countLoads};
  const mode = await invoke('mode');
  if (!Object.prototype.hasOwnProperty.call(runs, mode)) return probe('unknown-mode:' + mode);
  await runs[mode]();
})();
)JS";

const orvan::EmbeddedFile kPageFiles[] = {{"index.html", kIndex}, {"probe.js", kProbeScript}};

// Window icons that can't be read: not an image at all, and a PNG that ends
// right after its signature.
const std::map<std::string, std::string_view, std::less<>> kBadIcons = {
    {"--icon=not-png", "this is not a PNG image"},
    {"--icon=truncated", std::string_view("\x89PNG\r\n\x1a\n", 8)},
};

// What the commands, the setup hook and the probe handler share.
struct Observed {
  std::string mode = "checks";
  std::mutex mutex;
  std::condition_variable changed;
  bool page_saw_slow_event = false;
  bool page_idle = false;
  bool web_process_ended = false;
  int ticks = 0;
  int running = 0;
  bool overlapped = false;
  int loads = 0;
  std::vector<int> order;
  std::thread::id main_thread = std::this_thread::get_id();
  GtkWindow* window = nullptr;

  template <class F>
  void update(F&& change) {
    {
      std::lock_guard lock(mutex);
      change();
    }
    changed.notify_all();
  }

  // Blocks the calling thread for good: a command that never answers.
  void hang() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [] { return false; });
  }
};

void print_probe(const std::string& text) {
  std::printf("PROBE %s\n", text.c_str());
  std::fflush(stdout);
}

gboolean close_window(gpointer data) {
  gtk_window_close(static_cast<Observed*>(data)->window);
  return G_SOURCE_REMOVE;
}

// This older signal hands over a result holder rather than the value itself.
void on_probe(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* observed = static_cast<Observed*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string line = text;
  g_free(text);
  if (line == "event:during-slow") observed->update([&] { observed->page_saw_slow_event = true; });
  if (line == "idle") observed->update([&] { observed->page_idle = true; });
  print_probe(line);
  if (line == "event:during-slow" && observed->mode == "close-window") close_window(observed);
}

void on_web_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* observed = static_cast<Observed*>(data);
  observed->update([&] { observed->web_process_ended = true; });
  print_probe("web-process-ended");
}

gboolean on_tick(gpointer data) {
  auto* observed = static_cast<Observed*>(data);
  observed->update([&] { ++observed->ticks; });
  return G_SOURCE_CONTINUE;
}

gboolean on_give_up(gpointer) {
  print_probe("timeout: the page did not finish");
  std::_Exit(99);
}

// The shell's one window, the one holding a web view.
GtkWindow* find_shell_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child != nullptr && WEBKIT_IS_WEB_VIEW(child)) found = GTK_WINDOW(item->data);
  }
  g_list_free(windows);
  return found;
}

// A thread that is neither a command nor the main loop asks for the exit,
// once the page has had its last answer.
void exit_when_idle(const std::shared_ptr<Observed>& observed, const AppHandle& app) {
  std::thread([observed, app] {
    {
      std::unique_lock lock(observed->mutex);
      observed->changed.wait(lock, [&] { return observed->page_idle; });
    }
    app.exit(4);
  }).detach();
}

void setup(const std::shared_ptr<Observed>& observed, const AppHandle& app) {
  observed->window = find_shell_window();
  WebKitWebView* view = observed->window == nullptr
                            ? nullptr
                            : WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(observed->window)));
  if (view == nullptr) {
    print_probe("setup: no web view");
    std::_Exit(98);
  }
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(content, "script-message-received::probe", G_CALLBACK(on_probe), observed.get());
  webkit_user_content_manager_register_script_message_handler(content, "probe");
  g_timeout_add(20, on_tick, observed.get());
  g_timeout_add_seconds(100, on_give_up, nullptr);
  if (observed->mode == "close-window")  // stands for the update watcher
    std::thread([] { std::this_thread::sleep_for(std::chrono::hours(24)); }).detach();
  if (observed->mode == "exit-from-thread") exit_when_idle(observed, app);
  if (observed->mode == "reload-after-crash")
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_ended),
                     observed.get());
  print_probe(std::string("setup:on-main-thread:") +
              (std::this_thread::get_id() == observed->main_thread ? "yes" : "no"));
}

// Waits until the page has seen the event and the main loop has ticked a few
// times, both while this command is still running; the limit only keeps a
// broken shell from hanging the test.
Json slow(const AppHandle& app, Observed& observed) {
  int ticks_at_start = 0;
  observed.update([&] { ticks_at_start = observed.ticks; });
  (void)app.emit("during-slow", Json{{"at", "slow"}});
  if (observed.mode == "close-window") observed.hang();  // the window is closed meanwhile
  std::unique_lock lock(observed.mutex);
  observed.changed.wait_for(lock, std::chrono::seconds(60), [&] {
    return observed.page_saw_slow_event && observed.ticks >= ticks_at_start + 5;
  });
  return Json{{"pageSawEvent", observed.page_saw_slow_event},
              {"mainLoopTicked", observed.ticks >= ticks_at_start + 5},
              {"onMainThread", std::this_thread::get_id() == observed.main_thread}};
}

Json order(const Json& args, Observed& observed) {
  observed.update([&] {
    if (++observed.running > 1) observed.overlapped = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // widen any overlap
  Json seen;
  observed.update([&] {
    observed.order.push_back(args.value("i", 0));
    seen = Json{{"seen", observed.order}, {"overlapped", observed.overlapped}};
    --observed.running;
  });
  return seen;
}

// The first answer goes to a page whose process is gone by then.
Json count_load(Observed& observed) {
  int loads = 0;
  observed.update([&] { loads = ++observed.loads; });
  std::unique_lock lock(observed.mutex);
  if (loads == 1)
    observed.changed.wait_for(lock, std::chrono::seconds(60),
                              [&] { return observed.web_process_ended; });
  return Json(loads);
}

Json exit_then_close(const AppHandle& app, Observed& observed) {
  app.exit(5);
  g_idle_add(close_window, &observed);  // the user closes the window while this still runs
  observed.hang();
  return Json("not reached");
}

Result<Json> handle(const std::shared_ptr<Observed>& observed, const AppHandle& app,
                    const std::string& name, const Json& args) {
  if (name == "mode") return Json(observed->mode);
  if (name == "echo") return args;
  if (name == "fail") return orvan::fail("a failure — with \"text\"");
  if (name == "slow") return slow(app, *observed);
  if (name == "order") return order(args, *observed);
  if (name == "emit_from_thread") {
    std::thread([app] {
      (void)app.emit("from-thread", Json{{"n", 42}, {"text", "ünï ✦ </script>"}});
    }).join();
    return Json(nullptr);
  }
  if (name == "emit_twice") {
    (void)app.emit("twice", Json(nullptr));
    return Json(nullptr);
  }
  if (name == "emit_invalid") {
    auto sent = app.emit("no spaces", Json(nullptr));
    if (!sent) return orvan::fail(sent.error());
    return Json("sent");
  }
  if (name == "data_dir") {
    auto dir = app.local_data_dir();
    if (!dir) return orvan::fail(dir.error());
    return Json(dir->string());
  }
  if (name == "count_load") return count_load(*observed);
  if (name == "exit_then_close") return exit_then_close(app, *observed);
  if (name == "quit") {
    app.exit(3);
    return Json("bye");
  }
  return orvan::fail("Command " + name + " not found");
}

// From here on no thread can start: its stack can't be mapped. GTK is set up
// first, so that only the threads started by the shell are refused.
bool refuse_new_threads() {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  const bool refused = pthread_attr_setstacksize(&attributes, std::size_t{1} << 50) == 0 &&
                       pthread_setattr_default_np(&attributes) == 0;
  pthread_attr_destroy(&attributes);
  return refused;
}

}  // namespace

int main(int argc, char** argv) {
  auto observed = std::make_shared<Observed>();
  const std::string option = argc > 1 ? argv[1] : "";
  std::string_view icon;
  if (auto bad_icon = kBadIcons.find(option); bad_icon != kBadIcons.end()) {
    icon = bad_icon->second;
  } else if (option == "--no-threads") {
    if (!refuse_new_threads()) {
      std::fprintf(stderr, "the probe could not stop new threads\n");
      return 2;
    }
  } else if (!option.empty()) {
    observed->mode = option.substr(option.starts_with("--") ? 2 : 0);
  }

  orvan::shell::Builder builder;
  builder.setup([observed](const AppHandle& app) { setup(observed, app); })
      .handler([observed](const AppHandle& app, const std::string& name, const Json& args) {
        return handle(observed, app, name, args);
      });
  const orvan::shell::ShellConfig config{
      .identifier = "app.orvan.shell.probe",
      .window = {.label = "main",
                 .title = "Shell probe",
                 .page = "index.html",
                 .width = 640,
                 .height = 480,
                 .min_width = 360,
                 .min_height = 520,
                 .resizable = true},
      .content_security_policy = kPolicy,
      .page_files = kPageFiles,
      .window_icon_png = icon,
      .automation = false,
      .local_data_folder = orvan::os::local_app_data_folder,
  };
  auto application = builder.build_on(orvan::shell::make_window_port(config), config);
  if (!application) {
    std::fprintf(stderr, "the shell did not start: %s\n", application.error().c_str());
    return 97;
  }
  (*application)->run();
}
