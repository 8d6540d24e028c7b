// The program's own window (the app's window configuration, the core and
// this backend) on stand-in web-view objects, for window_reader to read
// back: the window is real, only the view inside it stands in.
#include <cstdio>

#include "app/config.hpp"
#include "app/startup.hpp"
#include "shell/shell.hpp"
#include "shell/webview2/webview2_port.hpp"
#include "stand_in_web_view.hpp"

int main() {
  using namespace orvan::shell::webview2;
  stand_in::StandInWorld world;
  stand_in::StandInObjects objects;
  orvan::shell::Builder builder;
  const orvan::shell::ShellConfig config = orvan::window_config();
  auto application = builder.build_on(
      make_port(stand_in::stand_in_source(world, objects),
                {.identifier = config.identifier, .local_data_folder = config.local_data_folder}),
      config);
  if (!application) {
    std::fprintf(stderr, "window host: %s\n", application.error().c_str());
    return 101;
  }
  (*application)->run();
}
