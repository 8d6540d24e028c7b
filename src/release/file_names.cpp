/*
 * Decides whether a text can serve as a file name by testing its bytes alone, without touching the
 * disk. is_safe_file_name puts installer rules on top of is_windows_file_name, which hands the
 * part before the first dot to is_device_name. No state is kept between calls.
 */
#include "release/file_names.hpp"

#include <algorithm>
#include <string>

namespace orvan {
namespace {

constexpr std::size_t kMaxFileNameBytes = 120;
constexpr std::size_t kMinFileNameBytes = 4;

bool is_name_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed and count as
// a control character.
bool is_control_character(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

constexpr std::string_view kCharactersWindowsRefuses = "<>:\"|?*/\\";

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// CON, PRN, AUX, NUL, COM0-9 and LPT0-9 (and COM or LPT with a superscript
// 1, 2 or 3) name devices, whatever follows the first dot and whatever the
// letter case: a file can't be called so.
bool is_device_name(std::string_view stem) {
  while (stem.ends_with(' ')) stem.remove_suffix(1);
  std::string upper(stem);
  std::ranges::transform(upper, upper.begin(), ascii_upper);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"})
    if (upper == device) return true;
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  // "COM1" leaves "1" and names a device; "COM" leaves nothing and "COM10" leaves "10", so neither
  // does.
  if (number.size() == 1) return is_name_digit(number[0]);
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

bool is_windows_file_name(std::string_view name) {
  if (name.empty() || name.ends_with('.') || name.ends_with(' ')) return false;
  if (std::ranges::any_of(name, is_control_character)) return false;
  if (name.find_first_of(kCharactersWindowsRefuses) != std::string_view::npos) return false;
  // Without a dot, find gives npos and substr takes the whole name; "nul.tar.gz" is judged by
  // "nul".
  return !is_device_name(name.substr(0, name.find('.')));
}

bool is_safe_file_name(std::string_view name) {
  if (name.size() < kMinFileNameBytes || name.size() > kMaxFileNameBytes) return false;
  if (!is_windows_file_name(name)) return false;
  // front() needs a name that isn't empty, which the length check has ensured.
  if (!is_name_letter(name.front()) && !is_name_digit(name.front())) return false;
  if (name.find("..") != std::string_view::npos) return false;
  // Letter case counts here: "Setup.EXE" is refused.
  return name.ends_with(".exe") || name.ends_with(".cmd") || name.ends_with(".msi");
}

}  // namespace orvan
