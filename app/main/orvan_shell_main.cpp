// Orvan Shell: the control-center window, on the linked backend's port.
#include "app/window_program.hpp"
#include "os/process/dll_search.hpp"
#include "os/process/signals.hpp"
#include "shell/window_port.hpp"

int main() {
  orvan::os::limit_dll_search_to_system_folder();
  orvan::os::prepare_process_signals();
  auto application = orvan::start_window_program(orvan::shell::make_window_port);
  if (!application) orvan::end_window_start(application.error());
  (*application)->run();
}
