/*
 * Searches the current user's uninstall entries for the browser and turns the first match into an
 * InstalledApp. detect_browser drives it: one step copies three values out of the registry, the
 * next derives a candidate path from them, and the last decides whether that path counts as the
 * installed program. The recorded version is reported even when the path is refused, so a result
 * can carry a version and still say not installed.
 */
#include "inventory/browser_probe.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "base/utf.hpp"
#include "os/files/path_join.hpp"

namespace orvan {
namespace {

constexpr std::u16string_view kUninstallKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view kBrowserName = "Orvan Browser";
constexpr std::string_view kBrowserExecutable = "orvan-browser.exe";
// Registry key names run to 255 characters at most; the extra unit leaves room for the terminating
// NUL.
constexpr std::size_t kSubkeyNameUnits = 256;

// Copies as UTF-8 text, so they outlive the registry keys. Each is missing on its own account,
// without dropping the entry.
struct BrowserEntry {
  std::optional<std::string> display_version;
  std::optional<std::string> install_location;
  std::optional<std::string> display_icon;
};

std::u16string to_utf16(std::string_view text) { return utf8_to_utf16(text).value_or(u""); }

// Either name is enough, and both are compared byte for byte, case included. A missing DisplayName
// equals nothing, so the subkey's name then decides alone.
bool names_the_browser(const os::RegistryKey& subkey, std::string_view subkey_name) {
  return read_string_value(subkey, u"DisplayName") == kBrowserName || subkey_name == kBrowserName;
}

// The first subkey that is the browser's entry; later ones are never looked at.
std::optional<BrowserEntry> find_browser_entry(const os::RegistryKey& uninstall) {
  std::array<char16_t, kSubkeyNameUnits> buffer{};
  for (std::uint32_t index = 0;; ++index) {
    const auto length = uninstall.enum_subkey(index, buffer);
    // This is the loop's only way out without a match: whatever makes the enumeration give no
    // length ends the search.
    if (!length) return std::nullopt;
    const std::string name =
        utf16_to_utf8(std::u16string_view(buffer.data(), *length)).value_or("");
    // A name that didn't decode is opened as the empty name, which (as in the
    // Win32 call) reopens the Uninstall key itself.
    const auto subkey = uninstall.open_subkey(to_utf16(name), os::kKeyRead);
    // A subkey that can't be opened is passed over, so one unreadable entry doesn't hide the
    // browser behind it.
    if (!subkey || !names_the_browser(**subkey, name)) continue;
    return BrowserEntry{read_string_value(**subkey, u"DisplayVersion"),
                        read_string_value(**subkey, u"InstallLocation"),
                        read_string_value(**subkey, u"DisplayIcon")};
  }
}

// Every key is closed again by the time this returns.
std::optional<BrowserEntry> read_browser_entry(const os::Registry& registry) {
  const auto uninstall = registry.open_current_user(kUninstallKey, os::kKeyRead);
  if (!uninstall) return std::nullopt;
  return find_browser_entry(**uninstall);
}

// DisplayIcon wins over InstallLocation even when it names no executable.
std::optional<std::string> candidate_executable(const BrowserEntry& entry) {
  if (entry.display_icon) {
    std::string_view text = *entry.display_icon;
    // Cuts the icon index before the quotes come off, because the closing quote is last only once
    // the index is gone: "C:\B\orvan-browser.exe",0 becomes C:\B\orvan-browser.exe. Without ",0",
    // find gives npos and the whole text stays.
    text = text.substr(0, text.find(",0"));
    while (text.starts_with('"')) text.remove_prefix(1);
    while (text.ends_with('"')) text.remove_suffix(1);
    return std::string(text);
  }
  if (entry.install_location) return os::join_path(*entry.install_location, kBrowserExecutable);
  return std::nullopt;
}

// Case counts here, unlike in the name comparison that follows it: Orvan-Browser.exe passes both,
// orvan-browser.EXE fails this one. A name whose only dot comes first, such as .exe, has no
// extension.
bool has_lower_case_exe_extension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && file_name.substr(dot + 1) == "exe";
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

// The file system is asked only after both name checks pass.
bool is_browser_executable(const std::string& candidate, const os::FileSystem& files) {
  const std::string_view file_name = os::last_path_component(candidate);
  return has_lower_case_exe_extension(file_name) &&
         equals_ignoring_ascii_case(file_name, kBrowserExecutable) &&
         files.is_regular_file(os::path_from_utf8(candidate));
}

}  // namespace

std::optional<std::string> read_string_value(const os::RegistryKey& key, std::u16string_view name) {
  const auto info = key.query_value(name);
  if (!info || (info->type != os::kRegSz && info->type != os::kRegExpandSz)) return std::nullopt;
  // The size is in bytes, two to a UTF-16 unit, so 12 bytes give 6 units; an empty value still
  // gets one unit, a NUL that reads as empty text.
  std::vector<char16_t> buffer(std::max<std::size_t>(info->size / 2, 1), u'\0');
  if (!key.query_value(name, std::as_writable_bytes(std::span(buffer)))) return std::nullopt;
  std::u16string_view text(buffer.data(), buffer.size());
  // A registry string may be stored without a terminator; find then gives npos and the whole
  // buffer is the text.
  return utf16_to_utf8(text.substr(0, text.find(u'\0')));
}

InstalledApp detect_browser(const ProbeSources& sources) {
  InstalledApp app;
  app.id = kBrowserId;
  const auto entry = read_browser_entry(sources.registry);
  if (!entry) return app;
  app.version = entry->display_version;
  const auto candidate = candidate_executable(*entry);
  // The flag and the path are set together, which keeps the rule that a path is present only when
  // installed.
  if (candidate && is_browser_executable(*candidate, sources.files)) {
    app.installed = true;
    app.path = os::path_from_utf8(*candidate);
  }
  return app;
}

}  // namespace orvan
