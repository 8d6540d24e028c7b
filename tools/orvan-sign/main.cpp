// orvan-sign: the publisher's tool for the key pair and the signed manifests
// that Orvan Shell believes.
#include <algorithm>
#include <iostream>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "os/files.hpp"
#include "orvan-sign/signing.hpp"
#include "release/manifests.hpp"

namespace orvan {
namespace {

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

constexpr char kUsage[] =
    "usage:\n"
    "  orvan-sign keygen PRIVATE.pem\n"
    "  orvan-sign pubkey PRIVATE.pem\n"
    "  orvan-sign release --key PRIVATE.pem --schema SCHEMA PARAMS.json\n"
    "  orvan-sign pins --key PRIVATE.pem --revision REV [--line \"NAME HEX\"]... [FILE]...\n";

int usage() {
  std::cerr << kUsage;
  return kBadUsage;
}

int failed(std::string_view text) {
  std::cerr << "orvan-sign: " << text << '\n';
  return kFailed;
}

// The options of a signing command and its remaining arguments, in order.
// Pin lines and files keep their relative order, so the table reads as typed.
struct Options {
  std::optional<std::string> key, schema, revision;
  std::vector<std::string> table_entries;  // "--line" text or a file, see is_line
  std::vector<bool> is_line;
  std::vector<std::string> positional;
};

std::optional<Options> parse_options(std::span<char* const> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    bool has_value = i + 1 < args.size();
    auto take = [&](std::optional<std::string>& slot) {
      if (!has_value || slot) return false;
      slot = args[++i];
      return true;
    };
    if (arg == "--key") {
      if (!take(options.key)) return std::nullopt;
    } else if (arg == "--schema") {
      if (!take(options.schema)) return std::nullopt;
    } else if (arg == "--revision") {
      if (!take(options.revision)) return std::nullopt;
    } else if (arg == "--line") {
      if (!has_value) return std::nullopt;
      options.table_entries.emplace_back(args[++i]);
      options.is_line.push_back(true);
    } else if (arg.starts_with("--")) {
      return std::nullopt;
    } else {
      options.positional.emplace_back(arg);
      options.table_entries.emplace_back(arg);
      options.is_line.push_back(false);
    }
  }
  return options;
}

int print_json(const Json& document) {
  try {
    std::cout << document.dump(2, ' ', false, Json::error_handler_t::strict) << '\n';
  } catch (const Json::exception&) {
    return failed("a text is not valid UTF-8");
  }
  return std::cout.flush() ? 0 : failed("can't write the output");
}

int keygen(std::string_view path) {
  Result<SigningKey> key = generate_signing_key();
  if (!key) return failed(key.error());
  if (Status saved = save_signing_key(*key, path); !saved) return failed(saved.error());
  Result<std::string> public_key = public_key_text(*key);
  if (!public_key) return failed(public_key.error());
  std::cout << *public_key << '\n';
  return 0;
}

int pubkey(std::string_view path) {
  Result<SigningKey> key = load_signing_key(path);
  if (!key) return failed(key.error());
  Result<std::string> public_key = public_key_text(*key);
  if (!public_key) return failed(public_key.error());
  std::cout << *public_key << '\n';
  return 0;
}

Result<std::string> read_text_file(const std::string& path) {
  auto text = os::read_whole_file(path);
  if (!text) return fail("can't read " + path);
  return std::move(*text);
}

int release(const Options& options) {
  bool has_lines = std::ranges::count(options.is_line, true) > 0;
  if (!options.key || !options.schema || options.revision || has_lines ||
      options.positional.size() != 1)
    return usage();
  Result<SigningKey> key = load_signing_key(*options.key);
  if (!key) return failed(key.error());
  const std::string& params_file = options.positional[0];
  Result<std::string> text = read_text_file(params_file);
  if (!text) return failed(text.error());
  Result<Json> params = parse_json(*text);
  if (!params) return failed(params_file + ": " + params.error());
  Result<Json> manifest = signed_release(*key, *options.schema, *params);
  if (!manifest) return failed(manifest.error());
  return print_json(*manifest);
}

int pins(const Options& options) {
  if (!options.key || !options.revision || options.schema || options.table_entries.empty())
    return usage();
  Result<SigningKey> key = load_signing_key(*options.key);
  if (!key) return failed(key.error());
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < options.table_entries.size(); ++i) {
    if (options.is_line[i]) {
      lines.push_back(options.table_entries[i]);
      continue;
    }
    Result<std::string> line = pin_line_for_file(options.table_entries[i]);
    if (!line) return failed(line.error());
    lines.push_back(std::move(*line));
  }
  for (const std::string& line : lines)
    if (!parse_pin_line(line))
      std::cerr << "orvan-sign: warning: \"" << line
                << "\" is not NAME HEXDIGEST; Orvan Shell will refuse this table\n";
  Result<Json> manifest = signed_pins(*key, *options.revision, lines);
  if (!manifest) return failed(manifest.error());
  return print_json(*manifest);
}

int run(std::span<char* const> args) {
  if (args.size() < 2) return usage();
  std::string_view command = args[0];
  if ((command == "keygen" || command == "pubkey") && args.size() == 2)
    return command == "keygen" ? keygen(args[1]) : pubkey(args[1]);
  std::optional<Options> options = parse_options(args.subspan(1));
  if (!options) return usage();
  if (command == "release") return release(*options);
  if (command == "pins") return pins(*options);
  return usage();
}

}  // namespace
}  // namespace orvan

int main(int argc, char** argv) {
  return orvan::run(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
