/*
 * Each check returns an empty Status on success, or a failure whose text tells the publisher what
 * to change. The checks stop at their first problem; unsignable_fields_text instead gathers one
 * reason per bad field. check_release_params ties most of the pieces together: it looks up the
 * schema's signed fields, then tests the shape of params, whether they can be signed, stray
 * members and last the version, each step relying on the ones before. The release digest and the
 * pin table share one test for upper-case letters. No state is kept between calls.
 */
#include "orvan-sign/publisher_checks.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

#include "release/context.hpp"
#include "release/manifests.hpp"

namespace orvan {
namespace {

constexpr char kVersionAdvice[] = "write it as numbers separated by dots, such as 1.5.0";
constexpr char kCharactersWindowsRefusesText[] = "< > : \" | ? * / \\";
constexpr char kUpperCaseDigest[] =
    " has upper-case letters, and Orvan Shell compares it exactly with the lower-case SHA-256 of "
    "the download, so no download ever matches it";

// Compares with the ASCII range directly, so the locale plays no part and bytes above 127 are
// simply not upper-case.
bool has_upper_case(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// from_chars stops at the first byte that is no digit and takes no sign or blank, so the whole
// piece must be consumed: "12a" stops at the "a" and fails. An empty piece fails too, as does
// 18446744073709551616 (2^64), which is out of range. Leading zeros pass.
bool is_plain_number(std::string_view piece) {
  std::uint64_t value = 0;
  const char* end = piece.data() + piece.size();
  auto [stop, error] = std::from_chars(piece.data(), end, value);
  return !piece.empty() && error == std::errc{} && stop == end;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string field_list(std::span<const std::string_view> fields) {
  std::string list;
  for (std::string_view field : fields) list += (list.empty() ? "" : ", ") + std::string(field);
  return list;
}

// Returns nullopt when the field can be signed. The null test must come first, since the later
// ones dereference the value.
std::optional<std::string> why_unsignable(std::string_view field, const Json& params) {
  const Json* value = json_member(params, field);
  if (value == nullptr) return std::string(field) + " is missing";
  if (!value->is_string() && !value->is_number())
    return std::string(field) + " is a JSON " + std::string(value->type_name()) +
           ", not a string or number";
  // The is_string test guards the get: asking a JSON number for a std::string would throw.
  if (value->is_string() && value->get<std::string>().find('\n') != std::string::npos)
    return std::string(field) + " holds a line feed";
  return std::nullopt;
}

}  // namespace

std::string unknown_schema_text(std::string_view schema) {
  return in_quotes(schema) + " is not a schema Orvan Shell reads (" + kShellReleaseSchema + ", " +
         kBrowserReleaseSchema + ")";
}

// An empty result means that every field can be signed, which check_release_params relies on. Two
// bad fields "a" and "b" give, for example, "a is missing; b holds a line feed".
std::string unsignable_fields_text(std::span<const std::string_view> fields, const Json& params) {
  std::string text;
  for (std::string_view field : fields)
    if (std::optional<std::string> why = why_unsignable(field, params))
      text += (text.empty() ? "" : "; ") + *why;
  return text;
}

Status check_version_text(std::string_view version) {
  if (version.empty()) return fail(std::string("the version is empty: ") + kVersionAdvice);
  std::string_view rest = version;
  // "1.5.0" is taken apart as "1", "5" and "0". On the last piece find returns npos, and substr
  // then yields all that remains. "1..0" and "1." each produce an empty piece, which is refused.
  for (;;) {
    const std::size_t dot = rest.find('.');
    const std::string_view piece = rest.substr(0, dot);
    if (!is_plain_number(piece))
      return fail("version " + in_quotes(version) +
                  " has a piece that is not a plain decimal number (" + in_quotes(piece) +
                  "), which Orvan Shell compares as 0: " + kVersionAdvice);
    // This has to return before the prefix is removed: npos + 1 wraps to 0, so the same last piece
    // would be read for ever.
    if (dot == std::string_view::npos) return {};
    rest.remove_prefix(dot + 1);
  }
}

Status check_release_params(std::string_view schema, const Json& params, VersionText version_text) {
  std::optional<std::span<const std::string_view>> fields = release_signed_fields(schema);
  if (!fields) return fail(unknown_schema_text(schema));
  if (!params.is_object()) return fail("params must be a JSON object");
  if (std::string unsignable = unsignable_fields_text(*fields, params); !unsignable.empty())
    return fail("params can't be signed: " + unsignable);
  // The signed fields are all known to be present here, so this loop looks only for extra members,
  // and names the first it meets.
  for (const auto& [key, value] : params.items())
    if (std::ranges::find(*fields, key) == fields->end())
      return fail("params member " + in_quotes(key) +
                  " is not signed, yet it would travel in the signed params: leave it out (" +
                  std::string(schema) + " signs " + field_list(*fields) + ")");
  // A JSON number such as 1.5 passes the signing test above but is refused here. The type is
  // tested before version_text is looked at, so as_written lifts the rule on the digits, not the
  // one on the type.
  const Json* version = json_member(params, "version");
  if (version != nullptr && !version->is_string())
    return fail("params \"version\" is a JSON " + std::string(version->type_name()) +
                ", which Orvan Shell reads as an empty version: write it as a JSON string, "
                "such as \"1.5.0\"");
  // A missing version gets this far only if the schema doesn't sign one; otherwise the signing
  // test has already refused it.
  if (version == nullptr || version_text == VersionText::as_written) return {};
  return check_version_text(version->get<std::string>());
}

// Any schema other than the browser's gets the wording for the shell, an unknown one included. The
// text only describes the rules and tests nothing, so it has to change together with the reader
// that applies them.
std::string installer_name_rules(std::string_view schema) {
  const bool browser = schema == kBrowserReleaseSchema;
  return std::string(
             "an installer's name is 4 to 120 bytes, starts with an ASCII letter or "
             "digit and ends in ") +
         (browser ? "\".exe\" (the browser's installer is a program)"
                  : "\".exe\", \".cmd\" or \".msi\"") +
         ", in lower case; it holds no \"..\", no control character and none of " +
         kCharactersWindowsRefusesText + (browser ? "" : ", nor a \"%\" in a \".cmd\" name") +
         ", and what precedes its first dot is no device name (CON, PRN, AUX, NUL, COM1, LPT1 "
         "and kin), such as " +
         (browser ? "OrvanBrowserSetup-1.5.0.exe" : "OrvanShellSetup-0.3.0.exe");
}

std::string pin_line_rules() {
  return std::string(
             "a pin line is a name, one blank and 64 hexadecimal digits; the name is "
             "one Windows can give a file: no blank, no control character, none of ") +
         kCharactersWindowsRefusesText +
         ", not ending in a dot, and what precedes its first dot no device name (CON, NUL and "
         "kin)";
}

// Looks at the case of the letters alone, not at the length or at whether the digits are
// hexadecimal.
Status check_release_digest(std::string_view sha256) {
  if (!has_upper_case(sha256)) return {};
  return fail("the manifest's SHA-256 " + std::string(sha256) + kUpperCaseDigest +
              ": sign it again with orvan-sign release, which writes the file's own digest");
}

Status check_setup_pinned(const std::vector<Pin>& pins) {
  std::optional<std::string> digest = find_setup_pin(pins);
  if (!digest)
    return fail(std::string(kNoSetupPin) + ": no line names " + kNodeSetupFileName +
                ", so Orvan Shell offers no node download; add that file to the table");
  // Counts by name only, so two lines that name the file with the same digest are refused as well.
  const auto named = std::ranges::count(pins, std::string_view(kNodeSetupFileName), &Pin::name);
  if (named > 1)
    return fail(std::to_string(named) + " lines name " + kNodeSetupFileName +
                ", and Orvan Shell takes the first one's digest alone: keep one line for it");
  // Tests the digest find_setup_pin returned; the count above has already ruled out a second line
  // with another digest.
  if (has_upper_case(*digest))
    return fail("the digest of " + std::string(kNodeSetupFileName) + ", " + *digest + "," +
                kUpperCaseDigest +
                ": write it in lower case, or give pins the file instead of a --line");
  return {};
}

}  // namespace orvan
