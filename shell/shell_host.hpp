#pragma once
// The running application as the system sees it, whatever window hosts it:
// calls from the page go to the one command thread, their replies and all
// events go back to the page through the main loop, and exit waits until the
// current command's answer has reached the page.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app_handle.hpp"
#include "shell/bridge.hpp"
#include "shell/command_thread.hpp"
#include "shell/data_folder.hpp"
#include "shell/hooks.hpp"
#include "shell/window_port.hpp"

namespace orvan::shell {

class ShellHost final : public AppHost,
                        public PageListener,
                        public std::enable_shared_from_this<ShellHost> {
 public:
  // Flushes the standard streams and ends the process at once, without
  // waiting for other threads.
  using ProcessEnd = std::function<void(int code)>;
  static void end_process_now(int code);

  // Fails when the command thread can't be started.
  static Result<std::shared_ptr<ShellHost>> create(StateRegistry states, CommandHandler handler,
                                                   std::string identifier,
                                                   std::shared_ptr<const MainThread> main_thread,
                                                   LocalDataFolder local_data_folder,
                                                   ProcessEnd end_process = end_process_now);
  ShellHost(StateRegistry states, CommandHandler handler, std::string identifier,
            std::shared_ptr<const MainThread> main_thread, LocalDataFolder local_data_folder,
            ProcessEnd end_process);

  const StateRegistry& states() const override { return states_; }
  Status emit(const std::string& event, const Json& payload) override;
  void exit(int code) override;
  Result<std::filesystem::path> local_data_dir() const override;

  Status on_page_message(const std::string& text, bool from_app_page) override;
  void on_window_closed() override;
  void on_window_failed(const std::string& why) override;

  const std::string& bridge_token() const { return token_; }
  // The window the page lives in; main thread, nullptr to detach.
  void attach(PageWindow* window) { window_ = window; }

 private:
  void answer_page_call(const PageCall& call);  // on the command thread
  void begin_exit(int code);

  const StateRegistry states_;
  const CommandHandler handler_;
  const std::string identifier_;
  const std::string token_;
  const std::shared_ptr<const MainThread> main_;
  const LocalDataFolder local_data_folder_;
  const ProcessEnd end_process_;
  CommandThread commands_;

  std::mutex mutex_;  // guards the two below
  std::optional<int> exit_code_;
  bool command_running_ = false;

  // Main thread only.
  PageWindow* window_ = nullptr;
  bool exiting_ = false;
  int closing_code_ = 0;
};

}  // namespace orvan::shell
