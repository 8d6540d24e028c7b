// orvan-sign: the publisher's tool for the key pair and the signed manifests
// that Orvan Shell believes.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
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
#include "orvan-sign/release_list_check.hpp"
#include "orvan-sign/signing.hpp"
#include "os/files/replace_file.hpp"
#include "os/process/dll_search.hpp"
#include "release/manifests.hpp"
#include "release/pinned_key.hpp"
#include "release/signature.hpp"
#include "release/versions.hpp"

namespace orvan {
namespace {

// For a command line that was understood but couldn't be carried out; kBadUsage means that the
// line itself was mistaken.
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

constexpr char kUsage[] =
    "usage:\n"
    "  orvan-sign keygen PRIVATE.pem\n"
    "  orvan-sign pubkey PRIVATE.pem\n"
    "  orvan-sign fingerprint PRIVATE.pem | --public-key KEY\n"
    "  orvan-sign release --key PRIVATE.pem --schema SCHEMA --installer FILE [--any-version]\n"
    "                     [--out FILE] PARAMS.json\n"
    "  orvan-sign pins --key PRIVATE.pem --revision REV [--without-setup] [--out FILE]\n"
    "                  [--line \"NAME HEX\"]... [FILE]...\n"
    "  orvan-sign verify --public-key KEY [--newer-than VERSION] [--installer FILE] DOCUMENT\n"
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
    "release  signs a release manifest. PARAMS.json holds the schema's fields except\n"
    "         the installer's name, SHA-256 and size: those are read from the\n"
    "         --installer file, so the manifest can't disagree with it. It holds no\n"
    "         other member, and its version is numbers separated by dots (1.5.0);\n"
    "         --any-version signs another version as written (Orvan Shell compares\n"
    "         its pieces that aren't plain numbers as 0), as long as it still compares\n"
    "         newer than 0: a release no installed version is older than is offered\n"
    "         to no one, and is refused. Before it is written, the manifest is checked\n"
    "         as Orvan Shell checks it, and the installer as its download would be.\n"
    "pins     signs a pin manifest: one \"NAME HEX\" line per --line and one per FILE\n"
    "         (its own name and SHA-256), in the order given. A line that is not a\n"
    "         name, one blank and 64 hexadecimal digits fails, and nothing is signed.\n"
    "         The table must pin OrvanNessikNodeSetup.cmd, the file users download,\n"
    "         on one line with a lower-case digest; --without-setup also signs one\n"
    "         without it (then no node download is offered).\n"
    "         release and pins print the manifest, or with --out FILE write it to FILE:\n"
    "         to a new file in FILE's folder first, which then replaces FILE in one\n"
    "         step, and only once everything is checked; a refusal leaves FILE as it was.\n"
    "verify   checks a document as Orvan Shell reads it. A manifest against the public\n"
    "         key KEY (the 88-character text): schema, fields, signature and the facts\n"
    "         a download relies on, then what release and pins refuse to sign. A\n"
    "         release version must be newer than VERSION (default 0), as the program\n"
    "         requires it to be newer than the installed one. --installer also checks\n"
    "         the file as the program checks the download the manifest names (its\n"
    "         name, size and SHA-256). The release list (v1/kestrin/downloads, not\n"
    "         signed) gives the node version Orvan Shell takes from it, or why none;\n"
    "         with --newer-than it must be newer than VERSION.\n"
    "schemas  lists the manifest schemas and their fields.\n"
    "\n"
    "Exit status: 0 done, 1 failed (nothing printed on standard output, no file\n"
    "written), 2 bad usage (a line naming the mistake, then this usage).\n";

// Quoted when no command is given and when an unknown one is. A new command needs its name here,
// its line in kUsage and its branch in run.
constexpr char kCommands[] = "keygen, pubkey, fingerprint, release, pins, verify or schemas";

// Writes to standard error, so a script that captures standard output gets no usage text in place
// of a key or manifest.
int usage(std::string_view mistake) {
  std::cerr << "orvan-sign: " << mistake << '\n' << kUsage;
  return kBadUsage;
}

// Output is buffered, so a full disk or a closed pipe may show only at the flush; its result
// decides the exit status.
int help() {
  std::cout << kUsage << kHelp;
  return std::cout.flush() ? 0 : kFailed;
}

// Returns the status so that a caller can report and leave in one statement: return failed(text).
int failed(std::string_view text) {
  std::cerr << "orvan-sign: " << text << '\n';
  return kFailed;
}

// Shared by fingerprint and verify, so that both refuse a mistyped key in the same words.
std::string unreadable_key_text(std::string_view key) {
  return "the public key \"" + std::string(key) +
         "\" can't be read: give the 88-character Base64 text that orvan-sign pubkey prints";
}

// The options of a command and its remaining arguments, in order.
// Pin lines and files keep their relative order, so the table reads as typed.
struct Options {
  // std::less<> lets find take a std::string_view without building a std::string for the lookup.
  std::map<std::string, std::string, std::less<>> values;  // of the options that take one
  std::vector<std::string> table_entries;  // "--line" text or a file, see is_line
  // Runs parallel to table_entries, index for index: a.cmd --line "b HEX" gives the entries a.cmd
  // and b HEX with false and true. Whoever adds to one must add to the other.
  std::vector<bool> is_line;
  // These arguments stand in table_entries too: check_options counts them here, while pins reads
  // them there, mixed with the --line texts.
  std::vector<std::string> positional;
  // Holds flags and repeated --line as well, which values does not, so check_options can look here
  // for both foreign and missing options.
  std::vector<std::string> given;  // the options named, in order
  bool without_setup = false;
  bool any_version = false;

  // A value its command requires: check_options has made sure it is there.
  const std::string& operator[](std::string_view option) const {
    // The operator returns a reference, so an absent option needs a string that outlives the call.
    static const std::string kNone;
    auto value = values.find(option);
    return value == values.end() ? kNone : value->second;
  }
  // Keeps an absent option apart from one given with an empty text, which operator[] can't do.
  std::optional<std::string> optional(std::string_view option) const {
    auto value = values.find(option);
    if (value == values.end()) return std::nullopt;
    return value->second;
  }
};

// What each option stands for, as a refusal names it.
constexpr std::pair<std::string_view, std::string_view> kOptionValues[] = {
    {"--key", "--key PRIVATE.pem (the file orvan-sign keygen wrote)"},
    {"--schema", "--schema SCHEMA (orvan-sign schemas lists them)"},
    {"--installer", "--installer FILE (the installer the manifest describes)"},
    {"--revision", "--revision REV (the table's revision, any text, such as 2027-01-02)"},
    {"--public-key", "--public-key KEY (the 88-character text orvan-sign pubkey prints)"},
    {"--newer-than", "--newer-than VERSION"},
    {"--out", "--out FILE"},
    {"--line", "--line \"NAME HEX\""},
};

// An option without an entry, such as --without-setup, comes back as it was typed, so a refusal
// can name it in either case.
std::string_view option_text(std::string_view option) {
  auto named = std::ranges::find(kOptionValues, option,
                                 &std::pair<std::string_view, std::string_view>::first);
  return named == std::end(kOptionValues) ? option : named->second;
}

// Knows the options of release, pins and verify together and reads them in one pass; whether an
// option suits the command is left to check_options. Stops at the first mistake.
Result<Options> parse_options(std::span<char* const> args) {
  Options options;
  constexpr std::string_view kWithValue[] = {"--key",       "--schema",     "--revision",
                                             "--installer", "--public-key", "--newer-than",
                                             "--out",       "--line"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Says that another argument follows, not what it looks like: the next argument is taken as
    // the value even if it begins with dashes.
    bool has_value = i + 1 < args.size();
    // Goes into both lists, because at this point it isn't known whether the command wants one
    // document or a table of files.
    if (!arg.starts_with("--")) {
      options.positional.emplace_back(arg);
      options.table_entries.emplace_back(arg);
      options.is_line.push_back(false);
      continue;
    }
    // values.emplace keeps the first entry for a name, so without this refusal a second --key
    // would be dropped silently. --line is exempt since a table may have many lines.
    if (std::ranges::find(options.given, arg) != options.given.end() && arg != "--line")
      return fail(std::string(arg) + " is given twice");
    options.given.emplace_back(arg);
    // Flags take no value, so i stays put and the next argument is read on its own.
    if (arg == "--without-setup" || arg == "--any-version") {
      (arg == "--any-version" ? options.any_version : options.without_setup) = true;
      continue;
    }
    // Comes before the test for a value, so an unknown option at the end of the line is called
    // unknown and not short of a value.
    if (std::ranges::find(kWithValue, arg) == std::end(kWithValue))
      return fail("\"" + std::string(arg) + "\" is not an option of orvan-sign");
    if (!has_value)
      return fail(std::string(arg) + " needs a value: " + std::string(option_text(arg)));
    // The text goes to table_entries to keep its place among the files; values gets no --line
    // entry. The ++i steps over the text so that the loop doesn't read it again as a file.
    if (arg == "--line") {
      options.table_entries.emplace_back(args[++i]);
      options.is_line.push_back(true);
      continue;
    }
    options.values.emplace(arg, args[++i]);
  }
  return options;
}

// What a command takes: the options it needs, those it may be given, and how
// many other arguments.
struct CommandRules {
  std::string_view name;
  std::vector<std::string_view> required;
  std::vector<std::string_view> optional;
  // Both bounds are included: 1 and 1 ask for exactly one argument, 0 and SIZE_MAX accept whatever
  // number is given.
  std::size_t least = 0, most = 0;
  std::string_view arguments;  // what the other arguments are, for a refusal
};

// Looks for foreign options first, then missing ones, then the number of arguments, and reports
// the first mistake found. The callers turn that text into the usage message, and read required
// options through operator[] only after this has passed.
Status check_options(const Options& options, const CommandRules& rules) {
  const std::string command(rules.name);
  for (const std::string& given : options.given) {
    if (std::ranges::find(rules.required, given) != rules.required.end() ||
        std::ranges::find(rules.optional, given) != rules.optional.end())
      continue;
    // The two keys are easily confused, so the mix-up gets its own text. Since foreign options are
    // looked at before missing ones, verify --key PRIVATE.pem DOC gets this advice and not just
    // that --public-key is needed.
    if (given == "--key" && rules.name == "verify")
      return fail("verify takes " + std::string(option_text("--public-key")) +
                  ", not --key: it needs no private key");
    if (given == "--public-key" && rules.name != "verify")
      return fail(command + " takes " + std::string(option_text("--key")) + ", not --public-key");
    return fail(std::string(command).append(" doesn't take ").append(given));
  }
  // Tests that the option was named, not what its value holds: --key "" passes here and fails
  // later, when the file is read.
  for (std::string_view needed : rules.required)
    if (std::ranges::find(options.given, needed) == options.given.end())
      return fail(command + " needs " + std::string(option_text(needed)));
  const std::size_t count = options.positional.size();
  if (count < rules.least || count > rules.most)
    return fail(command + " takes " + std::string(rules.arguments) + ", not " +
                std::to_string(count) + " argument" + (count == 1 ? "" : "s") +
                " beside its options");
  return {};
}

// An integer too wide for 64 bits keeps its digits only inside the program;
// the printer would write it as something else.
bool holds_wide_integer(const Json& value) noexcept {
  // Goes down through arrays and objects to whatever depth they have and stops at the first hit.
  // get_ptr gives null for a value of another type, so a plain text or a small number falls
  // through to false.
  if (json_integer_text(value)) return true;
  if (const auto* elements = value.get_ptr<const Json::array_t*>())
    return std::ranges::any_of(*elements, holds_wide_integer);
  if (const auto* members = value.get_ptr<const Json::object_t*>())
    return std::ranges::any_of(
        *members, [](const auto& member) { return holds_wide_integer(member.second); });
  return false;
}

// The manifest as orvan-sign writes it: two-space indents, one line feed at the end.
Result<std::string> json_text(const Json& document) {
  // Refuses here because a number written differently would leave the printed manifest at odds
  // with what was signed.
  if (holds_wide_integer(document))
    return fail("an integer too wide for 64 bits can't be written back as it was read");
  try {
    // The strict handler throws on bytes that aren't UTF-8, where the others would replace or drop
    // them and so change a signed text. The catch turns that into an ordinary failure.
    return document.dump(2, ' ', false, Json::error_handler_t::strict) + '\n';
  } catch (const Json::exception&) {
    return fail("a text is not valid UTF-8");
  }
}

// To standard output, or to the file in one step: a reader of the file sees
// the old manifest or the new one, never a part.
int emit(const Json& document, const std::optional<std::string>& out) {
  // The whole text is built before a byte goes out, so a document that can't be written leaves
  // both standard output and the file untouched.
  Result<std::string> text = json_text(document);
  if (!text) return failed(text.error() + "; nothing signed");
  if (!out) {
    std::cout << *text;
    return std::cout.flush() ? 0 : failed("can't write the output");
  }
  if (auto written =
          os::replace_file(std::filesystem::path(*out), *text, os::FileReaders::everyone);
      !written)
    return failed("can't write " + *out + ": " + written.error().text + "; it is left as it was");
  return 0;
}

// Saves the private key before it prints the public one, so no public key is handed out whose
// private half failed to reach the disk.
int keygen(std::string_view path) {
  Result<SigningKey> key = generate_signing_key();
  if (!key) return failed(key.error());
  if (Status saved = save_signing_key(*key, path); !saved) return failed(saved.error());
  Result<std::string> public_key = public_key_text(*key);
  if (!public_key) return failed(public_key.error());
  std::cout << *public_key << '\n';
  // The explanation goes to standard error, which leaves the key as the single line on standard
  // output for a script to capture.
  std::cerr << "orvan-sign: the 88 characters above are the public key: the value of "
               "ORVAN_PUBLISHER_KEY for builds that believe this key's signatures\n";
  return 0;
}

// Works the text out from the private key through the same public_key_text as keygen, so a public
// key that was mislaid can be had again from the PEM file.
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
  // run has let through just two shapes, one path or --public-key with its text, so args[0] exists
  // here and args[1] does in the branch.
  if (args.size() == 2 && std::string_view(args[0]) == "--public-key") {
    // A null point means that the text is no readable key. Without this test a mistyped key would
    // get a fingerprint like any other text, and the user would compare a meaningless number.
    if (PinnedKey(args[1]).point() == nullptr) return fail(unreadable_key_text(args[1]));
    return std::string(args[1]);
  }
  Result<SigningKey> key = load_signing_key(args[0]);
  if (!key) return fail(key.error());
  return public_key_text(*key);
}

// Both forms of the command are brought to the public key text before hashing, so PRIVATE.pem and
// the text that pubkey prints for it give the same fingerprint.
int fingerprint(std::span<char* const> args) {
  Result<std::string> public_key = public_key_of(args);
  if (!public_key) return failed(public_key.error());
  std::cout << publisher_key_fingerprint(*public_key) << '\n';
  return std::cout.flush() ? 0 : kFailed;
}

// Lists the fields from the lookups that signing itself uses, so a field added to a schema shows
// up here without a change to this function.
int schemas() {
  for (std::string_view schema :
       {std::string_view(kShellReleaseSchema), std::string_view(kBrowserReleaseSchema)}) {
    std::cout << schema
              << (schema == kShellReleaseSchema ? "  (Orvan Shell: " : "  (Orvan Browser: ")
              << (schema == kShellReleaseSchema ? kShellManifestPath : kBrowserManifestPath)
              << ")\n"
              << "  signed params, in signing order:";
    // value() here and the dereference of installer_fields below count on both lookups knowing the
    // schemas in the loop. A schema added to the loop must be known to both, and the two
    // conditions above would label it as Orvan Browser.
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

// Puts the path in front of a parse error, which speaks of the text alone; an error from
// read_publisher_file is passed on as it came.
Result<Json> read_json_file(const std::string& path) {
  Result<std::string> text = read_publisher_file(path);
  if (!text) return fail(text.error());
  Result<Json> document = parse_json(*text);
  if (!document) return fail(path + ": " + document.error());
  return document;
}

// What the program would make of a document signed with this key.
// With the installer, also what its download would make of that file.
Status check_as_the_program_does(const Json& document, const SigningKey& key,
                                 const InstallerFacts* installer = nullptr) {
  // Takes the public key from the signing key itself, so a manifest that passes is one whose
  // signature matches this pair.
  Result<std::string> public_key = public_key_text(key);
  if (!public_key) return fail(public_key.error());
  // "0" stands for the installed version: at signing time the question is whether the release is
  // newer than nothing at all, so 1.5.0 passes whatever version users have.
  Result<CheckedManifest> checked = check_manifest(document, *public_key, "0");
  if (!checked) return fail("Orvan Shell would refuse this manifest: " + checked.error());
  // release passes its installer; pins passes none, since a pin table may cover several files, and
  // stops here.
  if (installer == nullptr) return {};
  if (Status taken = check_installer(document, *checked, *public_key, "0", *installer); !taken)
    return fail("Orvan Shell would refuse the download: " + taken.error());
  return {};
}

// The three rule tables hold what check_options needs. An option in neither list is refused for
// that command even though parse_options knows it.
const CommandRules kRelease{.name = "release",
                            .required = {"--key", "--schema", "--installer"},
                            .optional = {"--any-version", "--out"},
                            .least = 1,
                            .most = 1,
                            .arguments = "one PARAMS.json file"};
// least is 0 because a table may consist of --line texts alone, which aren't positional; pins
// itself refuses a table with no entry of either kind.
const CommandRules kPins{.name = "pins",
                         .required = {"--key", "--revision"},
                         .optional = {"--without-setup", "--line", "--out"},
                         .least = 0,
                         .most = SIZE_MAX,
                         .arguments = "files to pin"};
// --newer-than is optional with two meanings for its absence: a manifest is then compared with 0,
// while the release list check is told that none was given.
const CommandRules kVerify{.name = "verify",
                           .required = {"--public-key"},
                           .optional = {"--newer-than", "--installer"},
                           .least = 1,
                           .most = 1,
                           .arguments = "one document to check"};

// Reads the key, the params and the installer, completes the params, checks them, signs, and
// checks the signed result. Writing comes last, in emit, so a refusal on the way leaves an
// existing --out file as it was.
int release(const Options& options) {
  if (Status taken = check_options(options, kRelease); !taken) return usage(taken.error());
  // Stops an unknown schema before the key and files are read. The line was well formed, so the
  // status is 1 and not 2.
  if (!release_signed_fields(options["--schema"]))
    return failed("--schema " + unknown_schema_text(options["--schema"]));
  Result<SigningKey> key = load_signing_key(options["--key"]);
  if (!key) return failed(key.error());
  const std::string& params_file = options.positional[0];
  Result<Json> params = read_json_file(params_file);
  if (!params) return failed(params.error());
  Result<InstallerFacts> installer = installer_facts(options["--installer"]);
  if (!installer) return failed(installer.error());
  // The params are moved out here; from this point complete holds them, together with the
  // installer's name, digest and size.
  Result<Json> complete = with_installer_facts(options["--schema"], std::move(*params), *installer);
  if (!complete) return failed(params_file + ": " + complete.error());
  // The choice loosens the rule for the version text alone; the other checks on the params run
  // either way.
  const VersionText version_text =
      options.any_version ? VersionText::as_written : VersionText::plain_numbers;
  if (Status plain = check_release_params(options["--schema"], *complete, version_text); !plain)
    return failed(params_file + ": " + plain.error() + "; nothing signed");
  // as_written lets odd versions through, so their weight is tested here. With pieces that aren't
  // plain numbers read as 0, "1.beta" counts as 1.0 and goes on, while "beta" counts as 0 and is
  // refused.
  if (std::optional<std::string> version = json_string_member(*complete, "version");
      options.any_version && version && !is_newer(*version, "0"))
    return failed(params_file + ": version \"" + *version +
                  "\" compares as 0, so no installed version is older and Orvan Shell offers it "
                  "to no one: --any-version signs only versions newer than 0; nothing signed");
  Result<Json> manifest = signed_release(*key, options["--schema"], *complete);
  if (!manifest) return failed(manifest.error());
  // Reads the signed manifest back with the program's rules and compares it with the installer's
  // facts, before anything is written. The pointer is good because installer lives to the end of
  // this function.
  if (Status believed = check_as_the_program_does(*manifest, *key, &*installer); !believed)
    return failed(believed.error() + "; nothing signed");
  return emit(*manifest, options.optional("--out"));
}

// Turns the entries into lines of text, parses the lines to check them, then signs the lines. As
// in release, emit comes after the checks, so a refusal leaves no output.
int pins(const Options& options) {
  if (Status taken = check_options(options, kPins); !taken) return usage(taken.error());
  // check_options can't tell this case, since its count leaves out the --line texts; a missing
  // table is still a mistake in the command line, hence usage.
  if (options.table_entries.empty())
    return usage("pins needs the table: a FILE to pin or --line \"NAME HEX\", at least one");
  Result<SigningKey> key = load_signing_key(options["--key"]);
  if (!key) return failed(key.error());
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < options.table_entries.size(); ++i) {
    // A typed line is taken word for word; a file is read and made into a line. Both land in lines
    // in the order they were typed, which is the order that gets signed.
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
  // Lines made from files are parsed as well, so both kinds meet the same rules. table serves the
  // checks below; the signature is made over the texts in lines.
  for (const std::string& line : lines) {
    std::optional<Pin> pin = parse_pin_line(line);
    if (!pin)
      return failed("\"" + line + "\" is not a pin line: " + pin_line_rules() + "; nothing signed");
    table.push_back(std::move(*pin));
  }
  // The option excuses a table that has no setup line, not one whose setup line is wrong: if
  // find_setup_pin finds a line, a failure of check_setup_pinned still refuses the table.
  const bool setup_left_out = options.without_setup && !find_setup_pin(table);
  // The hint about --without-setup is added when the setup line is missing; with a faulty line
  // present the option would change nothing.
  if (Status pinned = check_setup_pinned(table); !pinned && !setup_left_out)
    return failed(pinned.error() + (find_setup_pin(table) ? "" : " (or give --without-setup)") +
                  "; nothing signed");
  Result<Json> manifest = signed_pins(*key, options["--revision"], lines);
  if (!manifest) return failed(manifest.error());
  if (Status believed = check_as_the_program_does(*manifest, *key); !believed)
    return failed(believed.error() + "; nothing signed");
  return emit(*manifest, options.optional("--out"));
}

// Hands --newer-than on as an optional, so a list without it is judged with no version to beat,
// unlike a manifest, for which verify fills in "0".
int verify_list(const Json& list, const Options& options) {
  Result<std::string> version = check_release_list(list, options.optional("--newer-than"));
  if (!version) return failed(options.positional[0] + ": " + version.error());
  std::cout << *version << '\n';
  return std::cout.flush() ? 0 : kFailed;
}

// Checks the key, then the document, then the file if one is given, then the publisher's own
// rules. The description is printed after the last of them, so standard output stays empty on a
// failure.
int verify(const Options& options) {
  if (Status taken = check_options(options, kVerify); !taken) return usage(taken.error());
  // Tested before the document is read, so a mistyped key is reported as that and not as a fault
  // of the manifest.
  if (PinnedKey(options["--public-key"]).point() == nullptr)
    return failed(unreadable_key_text(options["--public-key"]));
  const std::string& file = options.positional[0];
  Result<Json> document = read_json_file(file);
  if (!document) return failed(document.error());
  // The list carries no signature, so it must not be a way round one: a document with a "schema"
  // or "publisher" member goes to check_manifest even if it also looks like a list.
  if (is_release_list(*document) && !json_member(*document, "schema") &&
      !json_member(*document, "publisher")) {
    // Refused and not ignored, because status 0 would otherwise suggest that the file had been
    // compared with something.
    if (options.optional("--installer"))
      return failed(file + ": a release list names no file; give --installer with a manifest");
    return verify_list(*document, options);
  }
  // One value for both check_manifest and check_installer, so the two judge the document against
  // the same installed version.
  const std::string newer_than = options.optional("--newer-than").value_or("0");
  Result<CheckedManifest> checked = check_manifest(*document, options["--public-key"], newer_than);
  if (!checked) return failed(file + ": " + checked.error());
  // The program's own verdict on the download first, then what the tool adds.
  if (std::optional<std::string> installer_file = options.optional("--installer")) {
    Result<InstallerFacts> installer = installer_facts(*installer_file);
    if (!installer) return failed(installer.error());
    if (Status named =
            check_installer(*document, *checked, options["--public-key"], newer_than, *installer);
        !named)
      return failed(file + ": " + named.error());
  }
  // Can refuse a document that the program itself accepts, which is why it comes after the
  // program's verdict.
  if (Status publishable = check_publishable(*document, *checked); !publishable)
    return failed(file + ": " + publishable.error());
  std::cout << describe(*checked) << '\n';
  return std::cout.flush() ? 0 : kFailed;
}

// args starts at the command, without the program's name. The simple commands are settled here by
// counting arguments; release, pins and verify share parse_options and then check their own rules.
int run(std::span<char* const> args) {
  if (args.empty()) return usage(std::string("give a command: ") + kCommands);
  std::string_view command = args[0];
  const std::size_t rest = args.size() - 1;
  if (command == "--help" || command == "-h")
    return rest == 0 ? help() : usage(std::string(command) + " takes no arguments");
  if (command == "schemas") return rest == 0 ? schemas() : usage("schemas takes no arguments");
  if (command == "keygen" || command == "pubkey") {
    // A name beginning with dashes is refused as bad usage, so keygen --help doesn't create a
    // private key in a file called --help.
    if (rest == 1 && !std::string_view(args[1]).starts_with("--"))
      return command == "keygen" ? keygen(args[1]) : pubkey(args[1]);
    return usage(std::string(command) + " takes one argument: the PRIVATE.pem file");
  }
  if (command == "fingerprint") {
    // The two forms differ in their count, 1 against 2. --public-key without a text fits neither
    // and gets the usage message, where it might else be looked for as a file.
    const bool pem_file = rest == 1 && !std::string_view(args[1]).starts_with("--");
    const bool key_text = rest == 2 && std::string_view(args[1]) == "--public-key";
    if (pem_file || key_text) return fingerprint(args.subspan(1));
    return usage("fingerprint takes a PRIVATE.pem file or --public-key KEY");
  }
  // Comes before parse_options, so a misspelt command is named as the mistake and not one of the
  // options after it.
  if (command != "release" && command != "pins" && command != "verify")
    return usage("\"" + std::string(command) + "\" is not a command of orvan-sign (" + kCommands +
                 ")");
  // Errors in options carry the command's name in front, since parse_options doesn't know which
  // command it reads for.
  Result<Options> options = parse_options(args.subspan(1));
  if (!options) return usage(std::string(command) + ": " + options.error());
  if (command == "release") return release(*options);
  if (command == "pins") return pins(*options);
  return verify(*options);
}

}  // namespace
}  // namespace orvan

int main(int argc, char** argv) {
  // Comes first so that the limit is in place before a command can cause a library to be loaded.
  orvan::os::limit_dll_search_to_system_folder();
  // Leaves out argv[0]. With no arguments argc is 1, the span is empty, and run asks for a
  // command.
  return orvan::run(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
}
