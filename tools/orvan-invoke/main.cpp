// orvan-invoke: the command handler without a window, for scripts and tests.
// Each input line is a command name, optionally followed by one space and a
// JSON argument object; each gets exactly one JSON line back.
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "app/commands.hpp"
#include "app/startup.hpp"
#include "base/utf.hpp"
#include "build_config.hpp"
#include "headless_host.hpp"

namespace {

using orvan::Json;

std::string reply_line(const orvan::Result<Json>& result) {
  Json line = result ? Json{{"ok", *result}} : Json{{"error", result.error()}};
  auto text = orvan::write_json(line);
  return text ? *text : R"({"error":"result is not valid JSON text"})";
}

orvan::Result<Json> run_line(const orvan::shell::CommandHandler& handler,
                             const orvan::shell::AppHandle& app, const std::string& line) {
  const auto space = line.find(' ');
  // No table name holds invalid UTF-8: with it replaced, such a name is
  // answered "not found" like any other, in a reply that is valid JSON.
  const std::string name = orvan::utf8_with_replacements(line.substr(0, space));
  Json args = Json::object();
  if (space != std::string::npos) {
    auto parsed = orvan::parse_json(std::string_view(line).substr(space + 1));
    if (!parsed) return orvan::fail("arguments are not JSON: " + parsed.error());
    args = std::move(*parsed);
  }
  try {
    return handler(app, name, args);
  } catch (const std::exception& e) {
    return orvan::fail(std::string("the command failed: ") + e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool watch = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--watch") == 0) {
      watch = true;
    } else {
      std::fprintf(stderr, "usage: orvan-invoke [--watch] < commands\n");
      return 2;
    }
  }

  auto host = std::make_shared<orvan::invoke::HeadlessHost>(orvan::build::kAppIdentifier);
  orvan::register_shared_state(host->mutable_states());
  const orvan::shell::AppHandle app(host);
  const auto services = orvan::make_app_services(orvan::built_in_config());
  const auto handler = orvan::command_handler(services);
  if (watch) {
    if (auto started = orvan::start_update_watcher(app, orvan::watcher_plan_builder(services));
        !started) {
      std::fprintf(stderr, "orvan-invoke: cannot start the update watcher: %s\n",
                   started.error().c_str());
      return 1;
    }
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    host->write_line(reply_line(run_line(handler, app, line)));
    if (auto code = host->requested_exit()) {
      std::fflush(stdout);
      std::_Exit(*code);
    }
  }
  std::fflush(stdout);
  std::_Exit(0);  // the watcher thread, if any, is not waited for
}
