// orvan-sign: the publisher's tool for the key pair and the signed manifests
// that Orvan Shell believes.
#include <algorithm>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "orvan-sign/installer_facts.hpp"
#include "orvan-sign/manifest_check.hpp"
#include "orvan-sign/publisher_checks.hpp"
#include "orvan-sign/signing.hpp"
#include "os/process/dll_search.hpp"
#include "release/manifests.hpp"
#include "release/pinned_key.hpp"
#include "release/signature.hpp"

namespace orvan {
namespace {

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

constexpr char kUsage[] =
    "usage:\n"
    "  orvan-sign keygen PRIVATE.pem\n"
    "  orvan-sign pubkey PRIVATE.pem\n"
    "  orvan-sign fingerprint PRIVATE.pem | --public-key KEY\n"
    "  orvan-sign release --key PRIVATE.pem --schema SCHEMA --installer FILE [--any-version]\n"
    "                     PARAMS.json\n"
    "  orvan-sign pins --key PRIVATE.pem --revision REV [--without-setup]\n"
    "                  [--line \"NAME HEX\"]... [FILE]...\n"
    "  orvan-sign verify --public-key KEY [--newer-than VERSION] [--installer FILE] MANIFEST.json\n"
    "  orvan-sign schemas\n"
    "  orvan-sign --help\n";

constexpr char kHelp[] =
    "\n"
    "The publisher's tool for the signed manifests Orvan Shell believes.\n"
    "\n"
    "keygen   writes a new P-256 private key to PRIVATE.pem (readable by its owner only;\n"
    "         an existing file is never replaced) and prints its public key.\n"
    "pubkey   prints the public key of PRIVATE.pem.\n"
    "         The public key is one line of 88 Base64 characters: it is the value of\n"
    "         ORVAN_PUBLISHER_KEY, the key a build pins (cmake -DORVAN_PUBLISHER_KEY=...).\n"
    "fingerprint\n"
    "         prints the publisher key's fingerprint as the About view of a build\n"
    "         pinning that key computes it (the view shows its first 16 digits): the\n"
    "         SHA-256 of the 88-character public key text.\n"
    "release  prints a signed release manifest. PARAMS.json holds the schema's fields\n"
    "         except the installer's name, SHA-256 and size: those are read from the\n"
    "         --installer file, so the manifest can't disagree with it. It holds no\n"
    "         other member, and its version is numbers separated by dots (1.5.0);\n"
    "         --any-version signs another version as written (Orvan Shell compares\n"
    "         its other pieces as 0). The manifest is checked as Orvan Shell checks it\n"
    "         before it is printed.\n"
    "pins     prints a signed pin manifest: one \"NAME HEX\" line per --line and one per\n"
    "         FILE (its own name and SHA-256), in the order given. A line that is not a\n"
    "         name, one blank and 64 hexadecimal digits fails, and nothing is signed.\n"
    "         The table must pin OrvanNessikNodeSetup.cmd, the file users download;\n"
    "         --without-setup also signs one without it (then no node download is\n"
    "         offered).\n"
    "verify   checks a manifest as Orvan Shell does against the public key KEY (the\n"
    "         88-character text): schema, fields, signature and the facts a download\n"
    "         relies on, then what release and pins refuse to sign. A release version\n"
    "         must be newer than VERSION (default 0), as the program requires it to be\n"
    "         newer than the installed one. --installer also checks that the manifest\n"
    "         names that file's name, size and SHA-256.\n"
    "schemas  lists the manifest schemas and their fields.\n"
    "\n"
    "Exit status: 0 done, 1 failed (nothing printed on standard output), 2 bad usage.\n";

int usage() {
  std::cerr << kUsage;
  return kBadUsage;
}

int help() {
  std::cout << kUsage << kHelp;
  return std::cout.flush() ? 0 : kFailed;
}

int failed(std::string_view text) {
  std::cerr << "orvan-sign: " << text << '\n';
  return kFailed;
}

std::string unreadable_key_text(std::string_view key) {
  return "the public key \"" + std::string(key) +
         "\" can't be read: give the 88-character Base64 text that orvan-sign pubkey prints";
}

// The options of a command and its remaining arguments, in order.
// Pin lines and files keep their relative order, so the table reads as typed.
struct Options {
  std::optional<std::string> key, schema, revision, installer, public_key, newer_than;
  std::vector<std::string> table_entries;  // "--line" text or a file, see is_line
  std::vector<bool> is_line;
  std::vector<std::string> positional;
  bool without_setup = false;
  bool any_version = false;
};

std::optional<Options> parse_options(std::span<char* const> args) {
  Options options;
  const std::pair<std::string_view, std::optional<std::string> Options::*> single[] = {
      {"--key", &Options::key},
      {"--schema", &Options::schema},
      {"--revision", &Options::revision},
      {"--installer", &Options::installer},
      {"--public-key", &Options::public_key},
      {"--newer-than", &Options::newer_than},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    bool has_value = i + 1 < args.size();
    if (arg == "--without-setup" || arg == "--any-version") {
      bool& flag = arg == "--any-version" ? options.any_version : options.without_setup;
      if (flag) return std::nullopt;  // given twice
      flag = true;
      continue;
    }
    if (arg == "--line") {
      if (!has_value) return std::nullopt;
      options.table_entries.emplace_back(args[++i]);
      options.is_line.push_back(true);
      continue;
    }
    if (arg.starts_with("--")) {
      auto named = std::ranges::find(single, arg, [](const auto& entry) { return entry.first; });
      if (named == std::end(single) || !has_value) return std::nullopt;
      std::optional<std::string>& slot = options.*(named->second);
      if (slot) return std::nullopt;  // given twice
      slot = args[++i];
      continue;
    }
    options.positional.emplace_back(arg);
    options.table_entries.emplace_back(arg);
    options.is_line.push_back(false);
  }
  return options;
}

bool has_lines(const Options& options) { return std::ranges::count(options.is_line, true) > 0; }

// An integer too wide for 64 bits keeps its digits only inside the program;
// the printer would write it as something else.
bool holds_wide_integer(const Json& value) noexcept {
  if (json_integer_text(value)) return true;
  if (const auto* elements = value.get_ptr<const Json::array_t*>())
    return std::ranges::any_of(*elements, holds_wide_integer);
  if (const auto* members = value.get_ptr<const Json::object_t*>())
    return std::ranges::any_of(
        *members, [](const auto& member) { return holds_wide_integer(member.second); });
  return false;
}

int print_json(const Json& document) {
  if (holds_wide_integer(document))
    return failed("an integer too wide for 64 bits can't be written back as it was read");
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
  std::cerr << "orvan-sign: the 88 characters above are the public key: the value of "
               "ORVAN_PUBLISHER_KEY for builds that believe this key's signatures\n";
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

// The key text a user compares: from a private key's PEM file or as given.
Result<std::string> public_key_of(std::span<char* const> args) {
  if (args.size() == 2 && std::string_view(args[0]) == "--public-key") {
    if (PinnedKey(args[1]).point() == nullptr) return fail(unreadable_key_text(args[1]));
    return std::string(args[1]);
  }
  Result<SigningKey> key = load_signing_key(args[0]);
  if (!key) return fail(key.error());
  return public_key_text(*key);
}

int fingerprint(std::span<char* const> args) {
  Result<std::string> public_key = public_key_of(args);
  if (!public_key) return failed(public_key.error());
  std::cout << publisher_key_fingerprint(*public_key) << '\n';
  return std::cout.flush() ? 0 : kFailed;
}

int schemas() {
  for (std::string_view schema :
       {std::string_view(kShellReleaseSchema), std::string_view(kBrowserReleaseSchema)}) {
    std::cout << schema
              << (schema == kShellReleaseSchema ? "  (Orvan Shell: " : "  (Orvan Browser: ")
              << (schema == kShellReleaseSchema ? kShellManifestPath : kBrowserManifestPath)
              << ")\n"
              << "  signed params, in signing order:";
    std::span<const std::string_view> fields = release_signed_fields(schema).value();
    for (std::string_view field : fields) std::cout << ' ' << field;
    InstallerFields from_file = *installer_fields(schema);
    std::cout << "\n  read from --installer: " << from_file.file << " (name), " << from_file.sha256
              << " (SHA-256), " << from_file.bytes << " (size in bytes)\n";
  }
  std::cout
      << "pins  (Orvan Nessik Node: " << kNodePinManifestPath << ")\n"
      << "  publisher.canonicalTable: lines \"NAME HEX\" (the setup file is " << kNodeSetupFileName
      << "),\n"
      << "  publisher.tableFingerprint: SHA-256 of the lines, each ended by a line feed,\n"
      << "  revision: the --revision text; the signature covers the same bytes as the fingerprint\n";
  return std::cout.flush() ? 0 : kFailed;
}

Result<Json> read_json_file(const std::string& path) {
  Result<std::string> text = read_publisher_file(path);
  if (!text) return fail(text.error());
  Result<Json> document = parse_json(*text);
  if (!document) return fail(path + ": " + document.error());
  return document;
}

// What the program would make of a document signed with this key.
Status check_as_the_program_does(const Json& document, const SigningKey& key) {
  Result<std::string> public_key = public_key_text(key);
  if (!public_key) return fail(public_key.error());
  Result<CheckedManifest> checked = check_manifest(document, *public_key, "0");
  if (!checked) return fail("Orvan Shell would refuse this manifest: " + checked.error());
  return {};
}

int release(const Options& options) {
  if (!options.key || !options.schema || !options.installer || options.revision ||
      options.public_key || options.newer_than || has_lines(options) || options.without_setup ||
      options.positional.size() != 1)
    return usage();
  if (!release_signed_fields(*options.schema))
    return failed("--schema " + unknown_schema_text(*options.schema));
  Result<SigningKey> key = load_signing_key(*options.key);
  if (!key) return failed(key.error());
  const std::string& params_file = options.positional[0];
  Result<Json> params = read_json_file(params_file);
  if (!params) return failed(params.error());
  Result<InstallerFacts> installer = installer_facts(*options.installer);
  if (!installer) return failed(installer.error());
  Result<Json> complete = with_installer_facts(*options.schema, std::move(*params), *installer);
  if (!complete) return failed(params_file + ": " + complete.error());
  const VersionText version_text =
      options.any_version ? VersionText::as_written : VersionText::plain_numbers;
  if (Status plain = check_release_params(*options.schema, *complete, version_text); !plain)
    return failed(params_file + ": " + plain.error() + "; nothing signed");
  Result<Json> manifest = signed_release(*key, *options.schema, *complete);
  if (!manifest) return failed(manifest.error());
  if (Status believed = check_as_the_program_does(*manifest, *key); !believed)
    return failed(believed.error());
  return print_json(*manifest);
}

int pins(const Options& options) {
  if (!options.key || !options.revision || options.schema || options.installer ||
      options.public_key || options.newer_than || options.any_version ||
      options.table_entries.empty())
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
  // Orvan Shell refuses a whole table for one bad line: sign none.
  std::vector<Pin> table;
  for (const std::string& line : lines) {
    std::optional<Pin> pin = parse_pin_line(line);
    if (!pin)
      return failed(
          "\"" + line +
          "\" is not NAME HEX (a name, one blank, 64 hexadecimal digits); nothing signed");
    table.push_back(std::move(*pin));
  }
  if (Status pinned = check_setup_pinned(table); !pinned && !options.without_setup)
    return failed(pinned.error() + " (or give --without-setup); nothing signed");
  Result<Json> manifest = signed_pins(*key, *options.revision, lines);
  if (!manifest) return failed(manifest.error());
  if (Status believed = check_as_the_program_does(*manifest, *key); !believed)
    return failed(believed.error());
  return print_json(*manifest);
}

int verify(const Options& options) {
  if (!options.public_key || options.key || options.schema || options.revision ||
      has_lines(options) || options.without_setup || options.any_version ||
      options.positional.size() != 1)
    return usage();
  if (PinnedKey(*options.public_key).point() == nullptr)
    return failed(unreadable_key_text(*options.public_key));
  Result<Json> document = read_json_file(options.positional[0]);
  if (!document) return failed(document.error());
  Result<CheckedManifest> checked =
      check_manifest(*document, *options.public_key, options.newer_than.value_or("0"));
  if (!checked) return failed(options.positional[0] + ": " + checked.error());
  if (Status publishable = check_publishable(*document, *checked); !publishable)
    return failed(options.positional[0] + ": " + publishable.error());
  if (options.installer) {
    Result<InstallerFacts> installer = installer_facts(*options.installer);
    if (!installer) return failed(installer.error());
    if (Status named = check_installer(*checked, *installer); !named)
      return failed(options.positional[0] + ": " + named.error());
  }
  std::cout << describe(*checked) << '\n';
  return std::cout.flush() ? 0 : kFailed;
}

int run(std::span<char* const> args) {
  if (args.size() == 1 &&
      (std::string_view(args[0]) == "--help" || std::string_view(args[0]) == "-h"))
    return help();
  if (args.size() == 1 && std::string_view(args[0]) == "schemas") return schemas();
  if (args.size() < 2) return usage();
  std::string_view command = args[0];
  if ((command == "keygen" || command == "pubkey") && args.size() == 2)
    return command == "keygen" ? keygen(args[1]) : pubkey(args[1]);
  if (command == "fingerprint") {
    const bool pem_file = args.size() == 2 && !std::string_view(args[1]).starts_with("--");
    const bool key_text = args.size() == 3 && std::string_view(args[1]) == "--public-key";
    return pem_file || key_text ? fingerprint(args.subspan(1)) : usage();
  }
  std::optional<Options> options = parse_options(args.subspan(1));
  if (!options) return usage();
  if (command == "release") return release(*options);
  if (command == "pins") return pins(*options);
  if (command == "verify") return verify(*options);
  return usage();
}

}  // namespace
}  // namespace orvan

int main(int argc, char** argv) {
  orvan::os::limit_dll_search_to_system_folder();
  return orvan::run(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
