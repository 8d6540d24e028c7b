#include "shell/shell_host.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

namespace orvan::shell {
namespace {

constexpr char kRefused[] = "refused: the message does not come from the app's own page";
constexpr char kClosing[] = "the application is closing";
// A page that never answers must not keep the process alive after exit().
constexpr std::chrono::seconds kExitCatchUpLimit{5};

}  // namespace

void ShellHost::end_process_now(int code) {
  // Threads still running (the update watcher, a command waiting on the
  // network) are not waited for.
  std::fflush(nullptr);
  std::_Exit(code);
}

Result<std::shared_ptr<ShellHost>> ShellHost::create(StateRegistry states, CommandHandler handler,
                                                     std::string identifier,
                                                     std::shared_ptr<const MainThread> main_thread,
                                                     LocalDataFolder local_data_folder,
                                                     ProcessEnd end_process) {
  try {
    return std::make_shared<ShellHost>(std::move(states), std::move(handler), std::move(identifier),
                                       std::move(main_thread), std::move(local_data_folder),
                                       std::move(end_process));
  } catch (const std::system_error& error) {
    return fail(std::string("the command thread could not be started: ") + error.what());
  }
}

ShellHost::ShellHost(StateRegistry states, CommandHandler handler, std::string identifier,
                     std::shared_ptr<const MainThread> main_thread,
                     LocalDataFolder local_data_folder, ProcessEnd end_process)
    : states_(std::move(states)),
      handler_(std::move(handler)),
      identifier_(std::move(identifier)),
      token_(make_launch_token()),
      main_(std::move(main_thread)),
      local_data_folder_(std::move(local_data_folder)),
      end_process_(std::move(end_process)) {}

Status ShellHost::emit(const std::string& event, const Json& payload) {
  auto message = encode_event(event, payload);
  if (!message) return fail(message.error());
  main_->post([self = shared_from_this(), message = std::move(*message)] {
    if (self->window_ != nullptr && !self->exiting_) self->window_->post_to_page(message);
  });
  return {};
}

void ShellHost::exit(int code) {
  std::lock_guard lock(mutex_);
  if (exit_code_) return;
  exit_code_ = code;
  // A running command carries the exit with its reply (see answer_page_call).
  if (!command_running_) main_->post([self = shared_from_this(), code] { self->begin_exit(code); });
}

Result<std::filesystem::path> ShellHost::local_data_dir() const {
  return app_data_dir(local_data_folder_(), identifier_);
}

Status ShellHost::on_page_message(const std::string& text, bool from_app_page) {
  auto call = from_app_page ? read_page_call(text, token_) : std::nullopt;
  if (!call) return fail(kRefused);
  if (exiting_) return fail(kClosing);
  commands_.submit(
      [self = shared_from_this(), call = std::move(*call)] { self->answer_page_call(call); });
  return {};
}

void ShellHost::on_window_closed() {
  window_ = nullptr;
  // exit(code) may have been asked for without begin_exit having run yet (a
  // command still running carries it): the user's close must not turn it into 0.
  int code = closing_code_;
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) code = *exit_code_;
  }
  end_process_(code);
}

void ShellHost::on_window_failed(const std::string& why) {
  window_ = nullptr;
  std::fprintf(stderr, "Orvan Shell: %s\n", why.c_str());
  end_process_(kWindowFailedExitStatus);
}

void ShellHost::answer_page_call(const PageCall& call) {
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) return;  // the process is ending: later calls are not run
    command_running_ = true;
  }
  // run_command keeps an exception from escaping the command thread.
  std::string reply = encode_reply(
      call.id, run_command(handler_, AppHandle(shared_from_this()), call.name, call.args));

  std::lock_guard lock(mutex_);
  command_running_ = false;
  // Posted under the lock, so an exit asked for right after this command
  // can't overtake its reply.
  main_->post([self = shared_from_this(), reply = std::move(reply), exit_code = exit_code_] {
    if (self->window_ != nullptr) self->window_->post_to_page(reply);
    if (exit_code) self->begin_exit(*exit_code);
  });
}

void ShellHost::begin_exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  closing_code_ = code;
  if (window_ == nullptr) return end_process_(code);
  window_->after_page_caught_up([self = shared_from_this()] {
    // Closing reports on_window_closed, which ends the process with closing_code_.
    if (self->window_ != nullptr) return self->window_->close();
    self->end_process_(self->closing_code_);
  });
  main_->post_after(kExitCatchUpLimit,
                    [self = shared_from_this(), code] { self->end_process_(code); });
}

}  // namespace orvan::shell
