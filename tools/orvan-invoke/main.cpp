// orvan-invoke: the command handler without a window, for scripts and tests.
// Each input line is a command name, optionally followed by one space and a
// JSON argument object; each gets exactly one JSON line back.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "app/commands.hpp"
#include "app/startup.hpp"
#include "app/watcher.hpp"
#include "base/utf.hpp"
#include "build_config.hpp"
#include "headless_host.hpp"
#include "line_reader.hpp"
#include "os/process/dll_search.hpp"
#include "os/process/signals.hpp"
#include "shell/bridge.hpp"
#include "shell/hooks.hpp"

namespace {

using orvan::Json;

constexpr char kUsage[] =
    "usage: orvan-invoke [--watch] [--progress] < commands\n"
    "       orvan-invoke --commands\n"
    "       orvan-invoke --help\n";
constexpr char kHelp[] =
    "\n"
    "Runs Orvan Shell's command handler without a window. Each input line is a\n"
    "command name, optionally followed by one space and a JSON argument object;\n"
    "each gets one JSON line back: {\"ok\":RESULT} or {\"error\":TEXT}. Events are\n"
    "written as {\"event\":NAME,\"payload\":PAYLOAD}.\n"
    "\n"
    "  --watch     also run the background update watcher, as the window does: its\n"
    "              first check comes 20 s after start, then every 6 h; keep the\n"
    "              input open that long to see its event.\n"
    "  --progress  also write update_download's progress events (orvan-download,\n"
    "              at most about ten a second) before its answer.\n"
    "  --commands  list the command names, each with its argument when it takes one.\n"
    "\n"
    "Example: printf 'app_version\\napps_status\\n' | orvan-invoke\n";

int bad_usage(std::string_view reason) {
  std::fprintf(stderr, "orvan-invoke: %.*s\n%s", static_cast<int>(reason.size()), reason.data(),
               kUsage);
  return 2;
}

// One line per command of the table: its name, and an argument object to
// write after it when it takes one.
int list_commands() {
  for (const orvan::CommandUsage& command : orvan::command_usages()) {
    std::string line(command.name);
    if (command.arg_key) line += " {\"" + std::string(*command.arg_key) + "\":\"...\"}";
    std::puts(line.c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Reads a text and keeps nothing but the reader's complaint, if it has one.
struct ParseErrorOnly {
  std::string error;
  bool null() { return true; }
  bool boolean(bool /*value*/) { return true; }
  bool number_integer(std::int64_t /*value*/) { return true; }
  bool number_unsigned(std::uint64_t /*value*/) { return true; }
  bool number_float(double /*value*/, const std::string& /*token*/) { return true; }
  bool string(std::string& /*value*/) { return true; }
  bool binary(Json::binary_t& /*value*/) { return true; }
  bool start_object(std::size_t /*elements*/) { return true; }
  bool key(std::string& /*name*/) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t /*elements*/) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const Json::exception& failure) {
    error = failure.what();
    return false;
  }
};

// Where and why an argument text is not JSON, for the person who typed it:
// the reader's column and what it expected there.
std::string why_not_json(std::string_view text, const std::string& short_reason) {
  ParseErrorOnly reader;
  try {
    Json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const std::exception&) {
  }
  std::string detail = reader.error;
  // "[json.exception.parse_error.101] parse error at line 1, column 5: ..." -> "at column 5: ..."
  if (auto at = detail.find("column "); at != std::string::npos) detail = "at " + detail.substr(at);
  // The text it last read may hold bytes that can't travel in a JSON reply.
  if (!orvan::is_valid_utf8(detail)) detail = detail.substr(0, detail.find("; last read"));
  if (!detail.empty()) return detail;
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return "at column " + std::to_string(nul + 1) + ": a NUL byte";
  if (text.starts_with("\xEF\xBB\xBF")) return "at column 1: a byte-order mark";
  return short_reason;  // e.g. nesting deeper than the reader takes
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
    if (!parsed)
      return orvan::fail("arguments are not JSON: " +
                         why_not_json(std::string_view(line).substr(space + 1), parsed.error()));
    args = std::move(*parsed);
  }
  return orvan::shell::run_command(handler, app, name, args);
}

// Answers every input line, one reply each; a line too long to keep gets an
// error and the next line is read. The exit status: 0 at the end of the
// input, the one a command asked for, or 1 when the input can't be read.
int answer_lines(const orvan::shell::CommandHandler& handler, const orvan::shell::AppHandle& app,
                 orvan::invoke::HeadlessHost& host) {
  try {
    orvan::invoke::LineReader input(stdin);
    std::string line;
    for (auto read = input.next(line); read != orvan::invoke::LineRead::end;
         read = input.next(line)) {
      if (read == orvan::invoke::LineRead::failed) {
        std::fprintf(stderr, "orvan-invoke: can't read standard input: %s\n", std::strerror(errno));
        return 1;
      }
      if (read == orvan::invoke::LineRead::too_long) {
        host.write_line(orvan::shell::encode_result(
            Json::object(), orvan::fail("the line is longer than " +
                                        std::to_string(orvan::invoke::kMaxLineBytes) + " bytes")));
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      host.write_line(orvan::shell::encode_result(Json::object(), run_line(handler, app, line)));
      if (auto code = host.requested_exit()) return *code;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    std::fputs("orvan-invoke: out of memory\n", stderr);
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  orvan::os::limit_dll_search_to_system_folder();
  orvan::os::prepare_process_signals();
  bool watch = false;
  bool progress = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--watch") == 0) {
      watch = true;
    } else if (std::strcmp(argv[i], "--progress") == 0) {
      progress = true;
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else if (std::strcmp(argv[i], "--commands") == 0 && argc == 2) {
      return list_commands();
    } else if (std::strcmp(argv[i], "--commands") == 0) {
      return bad_usage("--commands takes no other option");
    } else {
      return bad_usage(std::string("unknown option ") + argv[i] +
                       " (commands come on standard input, one a line)");
    }
  }

  auto host = std::make_shared<orvan::invoke::HeadlessHost>(orvan::build::kAppIdentifier, progress);
  const orvan::Program program = orvan::compose_program(host->mutable_states());
  const orvan::shell::AppHandle app(host);
  if (watch) {
    std::fprintf(
        stderr, "orvan-invoke: the update watcher's first check comes %lld s after start\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(orvan::WatcherSchedule{}.first_delay)
                .count()));
    if (auto started =
            orvan::start_update_watcher(app, orvan::watcher_plan_builder(program.services->get()));
        !started) {
      std::fprintf(stderr, "orvan-invoke: cannot start the update watcher: %s\n",
                   started.error().c_str());
      return 1;
    }
  }

  const int status = answer_lines(program.handler, app, *host);
  std::fflush(stdout);
  std::_Exit(status);  // the watcher thread, if any, is not waited for
}
