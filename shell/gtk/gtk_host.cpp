#include "shell/gtk/gtk_host.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>

#include "os/paths.hpp"
#include "shell/gtk/main_thread.hpp"

namespace orvan::shell::gtk {
namespace {

constexpr char kRefused[] = "refused: the message does not come from the app's own page";
constexpr char kClosing[] = "the application is closing";
// A page that never answers must not keep the process alive after exit().
constexpr std::chrono::seconds kExitCatchUpLimit{5};

}  // namespace

Result<std::shared_ptr<GtkHost>> GtkHost::create(StateRegistry states, CommandHandler handler,
                                                 std::string identifier) {
  try {
    return std::make_shared<GtkHost>(std::move(states), std::move(handler), std::move(identifier));
  } catch (const std::system_error& error) {
    return fail(std::string("the command thread could not be started: ") + error.what());
  }
}

GtkHost::GtkHost(StateRegistry states, CommandHandler handler, std::string identifier)
    : states_(std::move(states)),
      handler_(std::move(handler)),
      identifier_(std::move(identifier)),
      token_(make_launch_token()) {}

Status GtkHost::emit(const std::string& event, const Json& payload) {
  auto text = write_json(payload);
  if (!text) return fail(text.error());
  post_to_main([self = shared_from_this(), event, payload_json = std::move(*text)] {
    if (self->window_ != nullptr && !self->exiting_)
      self->window_->deliver_event(self->token_, event, payload_json);
  });
  return {};
}

void GtkHost::exit(int code) {
  std::lock_guard lock(mutex_);
  if (exit_code_) return;
  exit_code_ = code;
  // A running command carries the exit with its reply (see run_command).
  if (!command_running_) post_to_main([self = shared_from_this(), code] { self->begin_exit(code); });
}

Result<std::filesystem::path> GtkHost::local_data_dir() const {
  auto base = os::local_app_data_folder();
  if (!base) return fail(base.error());
  return *base / identifier_;
}

void GtkHost::on_page_message(std::uint64_t id, const std::string& text, bool from_app_page) {
  auto call = from_app_page ? read_page_call(text, token_) : std::nullopt;
  if (!call) return window_->refuse(id, kRefused);
  if (exiting_) return window_->refuse(id, kClosing);
  commands_.submit([self = shared_from_this(), id, call = std::move(*call)] {
    self->run_command(id, call);
  });
}

void GtkHost::on_window_closed() {
  window_ = nullptr;
  // exit(code) may have been asked for without begin_exit having run yet (a
  // command still running carries it): the user's close must not turn it into 0.
  int code = closing_code_;
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) code = *exit_code_;
  }
  end_process(code);
}

Result<Json> GtkHost::call_handler(const PageCall& call) {
  if (!handler_) return fail("Command " + call.name + " not found");
  // An exception must not escape the command thread and end the process.
  try {
    return handler_(AppHandle(shared_from_this()), call.name, call.args);
  } catch (const std::exception& error) {
    return fail(std::string("the command failed: ") + error.what());
  } catch (...) {
    return fail("the command failed");
  }
}

void GtkHost::run_command(std::uint64_t id, const PageCall& call) {
  {
    std::lock_guard lock(mutex_);
    if (exit_code_) return;  // the process is ending: later calls are not run
    command_running_ = true;
  }
  std::string reply = encode_reply(call_handler(call));

  std::lock_guard lock(mutex_);
  command_running_ = false;
  // Posted under the lock, so an exit asked for right after this command
  // can't overtake its reply.
  post_to_main([self = shared_from_this(), id, reply = std::move(reply), exit_code = exit_code_] {
    self->deliver_reply(id, reply);
    if (exit_code) self->begin_exit(*exit_code);
  });
}

void GtkHost::deliver_reply(std::uint64_t id, const std::string& reply) {
  if (window_ != nullptr) window_->answer(id, reply);
}

void GtkHost::begin_exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  closing_code_ = code;
  if (window_ == nullptr) end_process(code);
  window_->after_page_caught_up([self = shared_from_this()] {
    if (self->window_ != nullptr) self->window_->close();  // ends the process with closing_code_
    end_process(self->closing_code_);
  });
  post_to_main_after(kExitCatchUpLimit, [code] { end_process(code); });
}

void GtkHost::end_process(int code) {
  // Threads still running (the update watcher, a command waiting on the
  // network) are not waited for.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace orvan::shell::gtk
