/*
 * Turns the bytes of a registry export into a tree of keys and values. The bytes are decoded to
 * UTF-16, cut into views of single lines, and read once from top to bottom by a single-use parser.
 * A section line picks the node that the value lines after it fill, so the order of lines matters.
 * A bad key line ends the parse with an error, while a value that can't be read is dropped. The
 * line views point into the decoded text, which therefore has to outlive the parser.
 */
#include "os/registry/reg_file.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/utf.hpp"

namespace orvan::os {
namespace {

using Text = std::u16string_view;

constexpr Text kHeader = u"Windows Registry Editor Version 5.00";
constexpr Text kCurrentUser = u"HKEY_CURRENT_USER";
// Sections under these roots are recognised only to be skipped. A root that is neither here nor
// kCurrentUser is an error, and that includes short forms such as HKLM.
constexpr std::array<Text, 4> kOtherRoots = {u"HKEY_LOCAL_MACHINE", u"HKEY_CLASSES_ROOT",
                                             u"HKEY_USERS", u"HKEY_CURRENT_CONFIG"};

// A UTF-16LE file is taken unit by unit, unpaired surrogates and all, since
// that is how the registry itself stores names and strings.
std::optional<std::u16string> decode_file(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    // An odd byte at the end can't form a UTF-16 unit, so the whole file is refused.
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::u16string text(bytes.size() / 2, u'\0');
    // The low byte comes first: 41 00 gives 0x0041. Going through uint8_t keeps a byte of 0x80 or
    // more from being sign-extended over the other half where char is signed.
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                      (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return text;
  }
  // The UTF-8 mark is optional. Left in place, it would sit before the header text and make the
  // comparison in run() fail.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return utf8_to_utf16(bytes);
}

// The lines are views into `text`. A newline at the very end adds no empty last line: "a\r\nb\r\n"
// gives "a" and "b".
std::vector<Text> split_lines(Text text) {
  std::vector<Text> lines;
  while (!text.empty()) {
    const auto end = text.find(u'\n');
    Text line = text.substr(0, end);
    if (line.ends_with(u'\r')) line.remove_suffix(1);
    lines.push_back(line);
    // This test has to come before the step below: npos + 1 wraps to 0, nothing would be removed,
    // and the loop would not end.
    if (end == Text::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

Text trim(Text text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Callers pass a limit of 2 or 8 digits, and 8 is the most that fits 32 bits, so `value` can't
// overflow. "1f" gives 1 * 16 + 15 = 31; no digits at all is a failure, not zero.
std::optional<std::uint32_t> parse_hex(Text digits, std::size_t max_digits) {
  if (digits.empty() || digits.size() > max_digits) return std::nullopt;
  std::uint32_t value = 0;
  for (char16_t c : digits) {
    std::uint32_t digit;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    else return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

// A double-quoted string at the start of `rest`, with the escapes regedit
// writes (\\, \", \n and \r) undone; `rest` moves past the closing quote.
std::optional<std::u16string> take_quoted(Text& rest) {
  if (rest.empty() || rest.front() != u'"') return std::nullopt;
  std::u16string out;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const char16_t c = rest[i];
    if (c == u'"') {
      // `rest` moves only on success; each failure leaves it as the caller passed it.
      rest.remove_prefix(i + 1);
      return out;
    }
    if (c != u'\\') {
      out += c;
      continue;
    }
    if (++i >= rest.size()) return std::nullopt;
    switch (rest[i]) {
      case u'\\': out += u'\\'; break;
      case u'"': out += u'"'; break;
      case u'n': out += u'\n'; break;
      case u'r': out += u'\r'; break;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// Writes the units low byte first whatever the host's byte order: "A" becomes 41 00 00 00, the
// last two bytes being the terminator.
std::vector<std::byte> string_data(std::u16string_view text) {
  std::vector<std::byte> data;
  data.reserve(2 * text.size() + 2);
  for (char16_t unit : text) {
    data.push_back(static_cast<std::byte>(unit & 0xFF));
    data.push_back(static_cast<std::byte>(unit >> 8));
  }
  data.insert(data.end(), 2, std::byte{0});  // the terminating NUL that regedit stores
  return data;
}

// A blank list is a value of zero bytes, not an error. Otherwise each comma needs a byte on both
// sides, so "01,2" gives 01 02, while "01,,02" and "01," fail.
std::optional<std::vector<std::byte>> parse_byte_list(Text list) {
  std::vector<std::byte> data;
  if (trim(list).empty()) return data;
  while (true) {
    const auto comma = list.find(u',');
    const auto byte = parse_hex(trim(list.substr(0, comma)), 2);
    if (!byte) return std::nullopt;
    data.push_back(static_cast<std::byte>(*byte));
    if (comma == Text::npos) return data;
    list.remove_prefix(comma + 1);
  }
}

std::string line_error(std::size_t line_number, std::string_view what) {
  return "line " + std::to_string(line_number) + ": " + std::string(what);
}

// Good for one run(), which moves the tree out at the end. key_ points at root_ or at a node below
// it, so the object must stay where it is while run() works.
class Parser {
 public:
  explicit Parser(std::vector<Text> lines) : lines_(std::move(lines)) {}

  Result<RegKeyNode> run() {
    // The header has to be the first line; blanks around it are accepted, an empty line before it
    // isn't.
    if (lines_.empty() || trim(lines_[0]) != kHeader)
      return fail("not a registry export (no \"Windows Registry Editor Version 5.00\" line)");
    for (next_ = 1; next_ < lines_.size();) {
      // Taken before next_ moves on, and counted from 1, so an error names the line as an editor
      // shows it.
      const std::size_t line_number = next_ + 1;
      const Text line = trim(lines_[next_++]);
      if (line.empty() || line.front() == u';') continue;
      Status read = line.front() == u'[' ? open_section(line)
                    : (line.front() == u'"' || line.front() == u'@')
                        ? read_value(line)
                        : fail("neither a key nor a value");
      if (!read) return fail(line_error(line_number, read.error()));
    }
    return std::move(root_);
  }

 private:
  Status open_section(Text line) {
    if (line.size() < 2 || line.back() != u']') return fail("a key line without its closing ]");
    Text path = line.substr(1, line.size() - 2);
    in_section_ = true;
    // Cleared before the path is looked at, so values under a skipped section can't land in the
    // key of the section before it.
    key_ = nullptr;
    if (path.starts_with(u'-')) return {};  // deletions don't concern a reader
    auto parts = split_key_path(path);
    if (!parts) return fail(parts.error());
    if (reg_names_equal(parts->front(), kCurrentUser)) {
      key_ = &root_;
      // Part 0 is the root itself. Missing parents are added on the way, so a key may come before
      // its parent, and a section that appears twice fills the same node.
      for (std::size_t i = 1; i < parts->size(); ++i) key_ = &key_->subkey((*parts)[i]);
      return {};
    }
    for (Text other : kOtherRoots)
      if (reg_names_equal(parts->front(), other)) return {};
    return fail("a key under an unknown root");
  }

  // The root and the key names of a path, held to the registry's own limits.
  static Result<std::vector<Text>> split_key_path(Text path) {
    std::vector<Text> parts;
    for (auto cut = path.find(u'\\');; cut = path.find(u'\\')) {
      const Text part = path.substr(0, cut);
      if (part.empty()) return fail("a key path with an empty name");
      if (part.size() > kMaxRegKeyNameUnits)
        return fail("a key name longer than " + std::to_string(kMaxRegKeyNameUnits) +
                    " characters");
      // `parts` already counts the root here, so the root plus exactly kMaxRegKeyDepth names still
      // passes and one more name fails.
      if (parts.size() > kMaxRegKeyDepth)
        return fail("a key path deeper than " + std::to_string(kMaxRegKeyDepth) + " levels");
      parts.push_back(part);
      if (cut == Text::npos) return parts;
      path.remove_prefix(cut + 1);
    }
  }

  // A value line that can't be read is passed over: one odd value must not
  // hide every key of the profile.
  Status read_value(Text line) {
    // A null key_ can't tell this case apart: values in a skipped section are fine, values before
    // the first section aren't.
    if (!in_section_) return fail("a value before any key");
    std::optional<std::u16string> name;
    if (line.front() == u'@') {
      line.remove_prefix(1);
      // "@" stands for the value with the empty name. The optional has to be engaged here, because
      // an empty optional means that the name couldn't be read.
      name.emplace();
    } else {
      name = take_quoted(line);
    }
    line = trim(line);
    if (!name || !line.starts_with(u'=')) return {};
    line = trim(line.substr(1));
    if (line == u"-") return {};  // a deletion
    // Runs even when key_ is null, so that next_ gets past the continuation lines; left unread,
    // they would stop run() as neither key nor value.
    auto value =
        line.starts_with(u"hex") ? read_hex(joined_hex_lines(line.substr(3))) : read_data(line);
    // A repeated name, compared ignoring case, takes the later data but keeps the spelling it was
    // first stored with.
    if (value && key_ != nullptr)
      key_->values.insert_or_assign(std::move(*name), std::move(*value));
    return {};
  }

  // Hex data may go on over lines that end in a backslash; those lines belong
  // to this value whether or not it reads.
  std::u16string joined_hex_lines(Text first) {
    std::u16string text(first);
    // The lines are already trimmed, so blanks after the backslash don't matter: "01,\" followed
    // by "  02" gives "01,02". A backslash on the last line stays in the text and makes the value
    // unreadable.
    while (text.ends_with(u'\\') && next_ < lines_.size()) {
      text.pop_back();
      text += trim(lines_[next_++]);
    }
    return text;
  }

  static std::optional<RegValue> read_data(Text data) {
    if (data.starts_with(u'"')) {
      auto text = take_quoted(data);
      // Only blanks may follow the closing quote.
      if (!text || !trim(data).empty()) return std::nullopt;
      return RegValue{kRegSz, string_data(*text)};
    }
    if (data.starts_with(u"dword:")) {
      const auto number = parse_hex(data.substr(6), 8);
      if (!number) return std::nullopt;
      std::vector<std::byte> bytes;
      // Stored low byte first: "dword:0000001f" gives 1f 00 00 00, and the shorter "dword:1f"
      // gives the same.
      for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::byte>((*number >> shift) & 0xFF));
      return RegValue{kRegDword, std::move(bytes)};
    }
    return std::nullopt;
  }

  // "hex:" is binary data, "hex(N):" data of type N (N in hex).
  static std::optional<RegValue> read_hex(Text rest) {
    RegType type = kRegBinary;
    if (rest.starts_with(u'(')) {
      const auto close = rest.find(u')');
      if (close == Text::npos) return std::nullopt;
      // For "(7):" `close` is 2, so one digit is taken from position 1. Empty brackets give no
      // digits and fail.
      const auto number = parse_hex(rest.substr(1, close - 1), 8);
      if (!number) return std::nullopt;
      type = *number;
      rest.remove_prefix(close + 1);
    }
    if (!rest.starts_with(u':')) return std::nullopt;
    auto bytes = parse_byte_list(rest.substr(1));
    if (!bytes) return std::nullopt;
    return RegValue{type, std::move(*bytes)};
  }

  std::vector<Text> lines_;
  std::size_t next_ = 0;
  RegKeyNode root_;
  bool in_section_ = false;
  RegKeyNode* key_ = nullptr;  // null inside a section this reader skips
};

}  // namespace

Result<RegKeyNode> parse_reg_file(std::string_view bytes) {
  const auto text = decode_file(bytes);
  if (!text) return fail("neither UTF-16LE with a byte-order mark nor UTF-8 text");
  // `text` lives until run() returns, which keeps the line views valid; the tree holds copies.
  return Parser(split_lines(*text)).run();
}

}  // namespace orvan::os
