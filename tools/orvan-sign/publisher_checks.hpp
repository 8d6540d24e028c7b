#pragma once
// What orvan-sign refuses although the program's readers would take it: facts
// the program would read otherwise than the publisher wrote them, and texts
// that name what to change where a reader's own text is too short for that.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "release/manifests.hpp"

namespace orvan {

// "SCHEMA is not a schema Orvan Shell reads (A, B)": the known ones follow.
std::string unknown_schema_text(std::string_view schema);

// Each signed field the params can't be signed with, and why: missing, of
// another JSON type than string or number, or holding a line feed.
std::string unsignable_fields_text(std::span<const std::string_view> fields, const Json& params);

// A version the program compares as written: numbers of plain decimal digits
// (each below 2^64) separated by single dots, such as 1.5.0.
Status check_version_text(std::string_view version);

// Whether a release's version must be plain numbers, or may be signed as
// written (for publishing what the program must cope with).
enum class VersionText { plain_numbers, as_written };

// Release params the program reads as written: a version that is a JSON
// string (as above unless as_written is asked for), and no member that the
// schema doesn't sign (it would travel unsigned).
Status check_release_params(std::string_view schema, const Json& params,
                            VersionText version_text = VersionText::plain_numbers);

// The installer names a release manifest of this schema may give, spelled out
// for a publisher whose name the reader refused.
std::string installer_name_rules(std::string_view schema);

// What a pin line may be, spelled out: "NAME HEX" with the name's rules.
std::string pin_line_rules();

// A release's digest that a download can match: the program compares it
// exactly with sha256_hex of the bytes, which is lower-case.
Status check_release_digest(std::string_view sha256);

// A pin table that pins the node's setup file once, with a digest a download
// can match (lower-case: the program takes the first line naming the file and
// compares its digest exactly). A failure without the line starts with the
// program's own text.
Status check_setup_pinned(const std::vector<Pin>& pins);

}  // namespace orvan
