#pragma once
// The Orvan Browser, from the current user's installed-program entries.
#include <optional>
#include <string>
#include <string_view>

#include "inventory/installed.hpp"
#include "os/registry/registry.hpp"

namespace orvan {

InstalledApp detect_browser(const ProbeSources& sources);

// A REG_SZ or REG_EXPAND_SZ value as UTF-8 text (up to its first NUL,
// environment references left as stored); nothing for another type, a failed
// query or text that isn't valid UTF-16.
std::optional<std::string> read_string_value(const os::RegistryKey& key, std::u16string_view name);

}  // namespace orvan
