#pragma once
// Everything a platform backend supplies to the shell core, and nothing else.
// The core owns the order these are used in (Builder::build_on, in
// application.cpp), the bridge protocol, the command thread, the application
// handle and the exit; a backend fills in WindowPort and PageWindow with its
// platform's calls and defines make_window_port.
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/embedded.hpp"
#include "base/result.hpp"

namespace orvan::shell {

struct ShellConfig;
struct WindowSpec;

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Queues task to run on the main loop's thread, after every task queued
  // before it, never inline in the caller. Safe from any thread.
  virtual void post(std::function<void()> task) const = 0;
  // Runs task on the main loop's thread once delay has passed.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) const = 0;
};

// What the window tells the core. Main thread only.
class PageListener {
 public:
  virtual ~PageListener() = default;
  // A message the page posted to the bridge's channel, as text (empty when it
  // was not text); from_app_page says whether the view shows one of the app's
  // own pages. An error is a refusal the backend may pass back to the sender.
  virtual Status on_page_message(const std::string& text, bool from_app_page) = 0;
  virtual void on_window_closed() = 0;
  // The window can't go on (its view is gone for good, or keeps failing):
  // why goes to standard error and the process ends with
  // kWindowFailedExitStatus, which no user's close gives.
  virtual void on_window_failed(const std::string& why) = 0;
};

inline constexpr int kWindowFailedExitStatus = 1;

// The window as the core drives it. Main thread only.
class PageWindow {
 public:
  virtual ~PageWindow() = default;
  // Adds script to run at document start in the app's own pages, before any
  // script of theirs, and opens the channel it posts on (bridge_channel):
  // what arrives there goes to the listener. token is the launch token that
  // post_to_page hands to the bridge with each message.
  virtual Status inject_bridge(const std::string& script, const std::string& token) = 0;
  // Shows the window and loads uri, one of the app's own pages.
  virtual void show(const std::string& uri) = 0;
  // Hands one message text to the bridge in the app's page (to the bridge's
  // receive function, with the launch token). Messages arrive in order.
  virtual void post_to_page(const std::string& message) = 0;
  // Runs then once everything posted to the page before this call has been
  // handled there, or the page is gone.
  virtual void after_page_caught_up(std::function<void()> then) = 0;
  // Closes the window; the backend then reports on_window_closed.
  virtual void close() = 0;
};

// One platform's window system. Used by the core on the main thread, in this
// order: start, main_thread, serve_page_files,
// bridge_channel and create_window, then run_loop. page_prefix may be asked
// at any time.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  // Readies the window system before anything else is asked of the port.
  virtual Status start() = 0;
  virtual std::shared_ptr<const MainThread> main_thread() = 0;
  // The origin the port serves the app's pages under, with its closing "/"
  // (page_routes.hpp: kAppPagePrefix or kHostedPagePrefix): the only pages
  // its windows show and take messages from.
  virtual std::string_view page_prefix() const = 0;
  // Serves the files to every view of this port under page_prefix
  // (page_routes.hpp: answer_page_request), each answer carrying the
  // policy as its Content-Security-Policy. The files live as long as the
  // process.
  virtual void serve_page_files(std::span<const EmbeddedFile> files,
                                const std::string& content_security_policy) = 0;
  // The backend's part of the bridge script: bridge_script's channel_js.
  virtual std::string_view bridge_channel() const = 0;
  // The window and its view, not shown yet. icon_png may be empty; automation
  // lets a WebDriver drive the view (test builds only). The listener outlives
  // the window.
  virtual Result<std::unique_ptr<PageWindow>> create_window(const WindowSpec& shape,
                                                            std::string_view icon_png,
                                                            bool automation,
                                                            PageListener& listener) = 0;
  // Runs the main loop on this thread. It never returns: the core ends the
  // process itself once the window has closed or an exit was asked for
  // (ShellHost::end_process_now), so a backend has no quit of its own.
  [[noreturn]] virtual void run_loop() = 0;
};

// The linked backend's window port for config: each backend defines it
// (gtk/gtk_port.cpp, webview2/webview2_port.cpp).
std::unique_ptr<WindowPort> make_window_port(const ShellConfig& config);

}  // namespace orvan::shell
