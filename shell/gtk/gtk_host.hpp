#pragma once
// The running application as the system sees it: commands from the page go to
// the one command thread, their replies and all events come back through the
// main loop, and exit waits until the current command's answer has reached
// the page.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app_handle.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/command_thread.hpp"
#include "shell/gtk/web_window.hpp"

namespace orvan::shell::gtk {

class GtkHost final : public AppHost,
                      public WindowListener,
                      public std::enable_shared_from_this<GtkHost> {
 public:
  // Fails when the command thread can't be started.
  static Result<std::shared_ptr<GtkHost>> create(StateRegistry states, CommandHandler handler,
                                                 std::string identifier);
  GtkHost(StateRegistry states, CommandHandler handler, std::string identifier);

  const StateRegistry& states() const override { return states_; }
  Status emit(const std::string& event, const Json& payload) override;
  void exit(int code) override;
  Result<std::filesystem::path> local_data_dir() const override;

  void on_page_message(std::uint64_t id, const std::string& text, bool from_app_page) override;
  void on_window_closed() override;

  const std::string& bridge_token() const { return token_; }
  // The window the page lives in; main thread, nullptr to detach.
  void attach(WebWindow* window) { window_ = window; }

 private:
  Result<Json> call_handler(const PageCall& call);
  void run_command(std::uint64_t id, const PageCall& call);  // on the command thread
  void deliver_reply(std::uint64_t id, const std::string& reply);
  void begin_exit(int code);
  [[noreturn]] static void end_process(int code);

  const StateRegistry states_;
  const CommandHandler handler_;
  const std::string identifier_;
  const std::string token_;
  CommandThread commands_;

  std::mutex mutex_;  // guards the two below
  std::optional<int> exit_code_;
  bool command_running_ = false;

  // Main thread only.
  WebWindow* window_ = nullptr;
  bool exiting_ = false;
  int closing_code_ = 0;
};

}  // namespace orvan::shell::gtk
