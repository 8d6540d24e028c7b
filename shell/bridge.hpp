#pragma once
// The command bridge: the script that gives the page window.__SHELL__, and the
// messages that cross between the page and the program.
//
// The page posts each call as JSON text {"token", "id", "name", "args"}. The
// token is made afresh for each launch and is known only to the bridge
// script, which runs only in the app's own pages, so a message from any other
// frame is told apart. The id is the page's own, unique within one page load.
// The program answers a call by posting {"id", "ok": value} or
// {"id", "error": text} back; the bridge settles the call with that id, so
// replies need no reply channel of their own. Events travel the same way, as
// {"event", "payload"}.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace orvan::shell {

struct PageCall {
  std::string id;
  std::string name;
  Json args;
};

// A fresh unguessable token for this launch.
std::string make_launch_token();

// The document-start script that defines window.__SHELL__. channel_js is the
// backend's part: the body of a function that returns {post(text)} for
// sending a message to the program, or null where the page has no channel. A
// post may return a promise; its rejection (a refused message) rejects the
// call with that text.
std::string bridge_script(std::string_view token, std::string_view channel_js);

// One posted message as a call; nothing for malformed text or a wrong token.
std::optional<PageCall> read_page_call(std::string_view text, std::string_view token);

// A command's result as JSON text: these members (an object), then
// {"ok": RESULT} or {"error": TEXT}.
std::string encode_result(Json members, const Result<Json>& result);

// The message that answers call id with a command's result.
std::string encode_reply(const std::string& id, const Result<Json>& result);

// The message that hands an event to the page's listeners.
Result<std::string> encode_event(const std::string& name, const Json& payload);

// Body of a script function, taking the arguments "token" and "message",
// that hands a message to the bridge; for backends that reach the page by
// calling a script function in it.
std::string_view receive_call_body();

}  // namespace orvan::shell
