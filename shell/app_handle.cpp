/*
 * Turns away event names that the page's own listen would reject too, and forwards the rest to the
 * host.
 */
#include "shell/app_handle.hpp"

#include <algorithm>

namespace orvan::shell {

bool is_valid_event_name(std::string_view name) {
  // all_of holds for an empty range, hence the separate empty check.
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

Status AppHandle::emit(const std::string& event, const Json& payload) const {
  if (!is_valid_event_name(event)) return fail("invalid event name " + event);
  return host_->emit(event, payload);
}

}  // namespace orvan::shell
