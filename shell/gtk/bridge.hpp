#pragma once
// The page side of the command bridge and the messages that cross it.
//
// The page posts each call as JSON text {"token", "name", "args"} to one
// script message handler; the token is made afresh for each launch and is
// known only to the bridge script, which runs only in the app's own pages, so
// a message from any other frame is told apart. Replies go back as JSON text,
// {"ok": value} or {"error": text}; the bridge turns them into a resolved
// promise or one rejected with the plain text.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvan::shell::gtk {

inline constexpr char kBridgeHandlerName[] = "orvan";

struct PageCall {
  std::string name;
  Json args;
};

// A fresh unguessable token for this launch.
std::string make_launch_token();

// The document-start script that defines window.__SHELL__.
std::string bridge_script(std::string_view token);

// One posted message as a call; nothing for malformed text or a wrong token.
std::optional<PageCall> read_page_call(std::string_view text, std::string_view token);

// The reply text for a command's result.
std::string encode_reply(const Result<Json>& result);

// Body of the function that hands an event to the page's listeners; it takes
// the arguments "token", "name" and "payload" (the payload as JSON text).
std::string_view event_delivery_body();

}  // namespace orvan::shell::gtk
