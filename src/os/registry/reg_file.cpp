#include "os/registry/reg_file.hpp"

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

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

Text trim(Text text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// The lines of an export, decoded one at a time so that a line that can't be
// decoded costs only itself. A UTF-16LE file (with its byte-order mark) is
// taken unit by unit, unpaired surrogates and all, since that is how the
// registry itself stores names and strings; anything else is read as UTF-8.
class Lines {
 public:
  static Lines of(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) return Lines(bytes.substr(2), true);
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return Lines(bytes, false);
  }

  bool done() const { return rest_.empty(); }

  // The last line that wasn't text in the file's encoding began as a key line does.
  bool unreadable_key_line() const { return unreadable_key_line_; }

  // The next line without its line end; nothing for one that isn't text in
  // the file's encoding. Call only while !done().
  std::optional<std::u16string> next() {
    std::optional<std::u16string> line = utf16_ ? next_utf16() : next_utf8();
    if (line && line->ends_with(u'\r')) line->pop_back();
    return line;
  }

 private:
  Lines(std::string_view bytes, bool utf16) : rest_(bytes), utf16_(utf16) {}

  std::optional<std::u16string> next_utf8() {
    const auto end = rest_.find('\n');
    const std::string_view line = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    auto text = utf8_to_utf16(line);
    const auto first = line.find_first_not_of(" \t");
    unreadable_key_line_ = !text && first != std::string_view::npos && line[first] == '[';
    return text;
  }

  // A UTF-16LE file of an odd length ends in half a unit, which is all it
  // loses: the units before it read as they are, as regedit reads them.
  std::u16string next_utf16() {
    std::u16string line;
    while (rest_.size() >= 2) {
      const auto unit = static_cast<char16_t>(static_cast<std::uint8_t>(rest_[0]) |
                                              (static_cast<std::uint8_t>(rest_[1]) << 8));
      rest_.remove_prefix(2);
      if (unit == u'\n') return line;
      line += unit;
    }
    rest_ = {};
    return line;
  }

  std::string_view rest_;
  bool utf16_;
  bool unreadable_key_line_ = false;
};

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

// What the tree of one file may cost in memory, as the parser counts it: a
// key's node and its entry among its siblings, a value's entry, and the
// bytes of names and data. A line that would go past it is passed over.
constexpr std::size_t kKeyCost = 256;
constexpr std::size_t kValueCost = 128;

class Parser {
 public:
  explicit Parser(Lines lines) : lines_(lines) {}

  Result<RegKeyNode> run() {
    const std::optional<std::u16string> header = lines_.done() ? std::nullopt : lines_.next();
    if (!header || trim(*header) != kHeader)
      return fail("not a registry export (no \"Windows Registry Editor Version 5.00\" line)");
    while (!lines_.done()) {
      const std::optional<std::u16string> text = lines_.next();
      if (!text) {
        // Not text: like any line that can't be read, it costs only itself
        // (and its section's values, if it is a key line).
        if (lines_.unreadable_key_line()) open_section(u"[");
        continue;
      }
      const Text line = trim(*text);
      if (line.empty() || line.front() == u';') continue;
      if (line.front() == u'[') open_section(line);
      else if (line.front() == u'"' || line.front() == u'@') read_value(line);
      // Anything else is neither a key nor a value: passed over.
    }
    return std::move(root_);
  }

 private:
  // A key line that can't be read (no closing bracket, an unknown root, an
  // empty name, a path beyond the registry's limits, or one the memory budget
  // can't hold) opens a section whose values go nowhere: one odd line must
  // not hide every key of the profile.
  void open_section(Text line) {
    in_section_ = true;
    key_ = nullptr;
    if (line.size() < 2 || line.back() != u']') return;
    const Text path = line.substr(1, line.size() - 2);
    if (path.starts_with(u'-')) return;  // deletions don't concern a reader
    const auto parts = split_key_path(path);
    if (!parts || !reg_names_equal(parts->front(), kCurrentUser)) return;
    RegKeyNode* key = &root_;
    for (std::size_t i = 1; i < parts->size(); ++i) {
      const Text name = (*parts)[i];
      RegKeyNode* found = key->find_subkey(name);
      if (found == nullptr) {
        if (!charge(kKeyCost + 2 * name.size())) return;
        found = &key->subkey(name);
      }
      key = found;
    }
    key_ = key;
  }

  // Once the budget has refused something, it refuses everything after it,
  // so the tree holds a prefix of the file and no scattering of what fitted.
  bool charge(std::size_t cost) {
    if (cost > kMaxRegTreeBytes - charged_) charged_ = kMaxRegTreeBytes;
    if (charged_ == kMaxRegTreeBytes) return false;
    charged_ += cost;
    return true;
  }

  // The root and the key names of a path, held to the registry's own limits.
  static std::optional<std::vector<Text>> split_key_path(Text path) {
    std::vector<Text> parts;
    for (auto cut = path.find(u'\\');; cut = path.find(u'\\')) {
      const Text part = path.substr(0, cut);
      if (part.empty() || part.size() > kMaxRegKeyNameUnits || parts.size() > kMaxRegKeyDepth)
        return std::nullopt;
      parts.push_back(part);
      if (cut == Text::npos) return parts;
      path.remove_prefix(cut + 1);
    }
  }

  // A value line that can't be read is passed over: one odd value must not
  // hide every key of the profile.
  void read_value(Text line) {
    if (!in_section_) return;  // a value before any key belongs to none
    std::optional<std::u16string> name;
    if (line.front() == u'@') {
      line.remove_prefix(1);
      name.emplace();
    } else {
      name = take_quoted(line);
    }
    line = trim(line);
    if (!name || !line.starts_with(u'=')) return;
    line = trim(line.substr(1));
    if (line == u"-") return;  // a deletion
    auto value =
        line.starts_with(u"hex") ? read_hex(joined_hex_lines(line.substr(3))) : read_data(line);
    if (!value || key_ == nullptr) return;
    if (!key_->values.contains(*name) &&
        !charge(kValueCost + 2 * name->size() + value->data.size()))
      return;
    key_->values.insert_or_assign(std::move(*name), std::move(*value));
  }

  // Hex data may go on over lines that end in a backslash; those lines belong
  // to this value whether or not it reads.
  std::u16string joined_hex_lines(Text first) {
    std::u16string text(first);
    while (text.ends_with(u'\\') && !lines_.done()) {
      text.pop_back();
      const std::optional<std::u16string> more = lines_.next();
      if (!more) return {};  // a continuation that isn't text: the value can't be read
      text += trim(*more);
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

  Lines lines_;
  RegKeyNode root_;
  std::size_t charged_ = 0;
  bool in_section_ = false;
  RegKeyNode* key_ = nullptr;  // null inside a section this reader skips
};

}  // namespace

Result<RegKeyNode> parse_reg_file(std::string_view bytes) { return Parser(Lines::of(bytes)).run(); }

}  // namespace orvan::os
