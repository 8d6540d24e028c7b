/*
 * Builds the script that gives the page its bridge, and converts the messages that cross it. A
 * call starts in the script's invoke, is checked and unpacked by read_page_call, and its result
 * goes back through encode_reply as text that the script parses to settle the promise. Events take
 * a separate way, through the script's __deliver. The token given to bridge_script must also be
 * the one used for reading calls and delivering events, otherwise calls are turned away and events
 * ignored.
 */
#include "shell/gtk/bridge.hpp"

#include <array>
#include <cstdio>
#include <random>

namespace orvan::shell::gtk {
namespace {

// Runs at document start in the app's own pages only, before any page script.
// __SHELL__.core.invoke(name, args) -> promise of the command's JSON result,
//   rejected with the error text as a plain string.
// __SHELL__.event.listen(name, handler) -> promise of a function that removes
//   the listener; the handler is called with {event: name, payload: value}.
// Both functions work unbound, so the page may take them out of the object.
constexpr std::string_view kBridgeTemplate = R"JS((function () {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers['@HANDLER@'];
  if (!channel || Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;
  const token = '@TOKEN@';
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const hasOwn = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
  const eventName = /^[A-Za-z0-9\-\/:_]+$/;
  const listeners = new Map();

  const errorText = (error) =>
    typeof error === 'string' ? error : String(error && error.message !== undefined ? error.message : error);

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      const message = stringify({token: token, name: String(name), args: args === undefined ? {} : args});
      post(message).then((text) => {
        const reply = parse(text);
        if (hasOwn(reply, 'error')) reject(reply.error);
        else resolve(reply.ok);
      }, (error) => reject(errorText(error)));
    }).catch((error) => { throw errorText(error); });
  }

  function listen(name, handler) {
    if (typeof name !== 'string' || !eventName.test(name))
      return Promise.reject('invalid event name ' + String(name));
    if (typeof handler !== 'function') return Promise.reject('the event handler is not a function');
    if (!listeners.has(name)) listeners.set(name, new Set());
    const registered = listeners.get(name);
    const entry = {handler: handler};
    registered.add(entry);
    return Promise.resolve(() => { registered.delete(entry); });
  }

  function deliver(key, name, payloadText) {
    if (key !== token || !listeners.has(name)) return;
    const payload = parse(payloadText);
    for (const entry of Array.from(listeners.get(name))) {
      try {
        entry.handler({event: name, payload: payload});
      } catch (error) {
        setTimeout(() => { throw error; });  // reported, without stopping the other listeners
      }
    }
  }

  const event = {listen: listen};
  Object.defineProperty(event, '__deliver', {value: deliver});
  const shell = Object.freeze({core: Object.freeze({invoke: invoke}), event: Object.freeze(event)});
  Object.defineProperty(window, '__SHELL__', {value: shell, enumerable: false, configurable: false, writable: false});
})();
)JS";

// The checks make this do nothing in a page where the bridge was not defined. __deliver parses the
// payload itself and ignores a call whose token differs.
constexpr std::string_view kEventDelivery =
    "const shell = window.__SHELL__;\n"
    "if (shell && shell.event && typeof shell.event.__deliver === 'function')\n"
    "  shell.event.__deliver(token, name, payload);\n"
    "return null;\n";

// The search resumes behind the inserted text, so a value that contains the placeholder is not
// expanded again and the loop ends. With a match at 10 and a value of 5 characters, it goes on at
// 15.
void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string make_launch_token() {
  std::random_device source;
  std::string token;
  for (int i = 0; i < 8; ++i) {
    // Room for eight digits and the terminating zero. Padding keeps each draw at full width, 0x2a
    // becoming 0000002a, so the token has 8 x 8 = 64 digits.
    std::array<char, 9> hex{};
    std::snprintf(hex.data(), hex.size(), "%08x", static_cast<unsigned>(source()));
    token += hex.data();
  }
  return token;
}

// Both values are pasted unescaped between single quotes in the script, so neither may hold a
// quote, a backslash or a line break. Hex digits and the handler name meet that.
std::string bridge_script(std::string_view token) {
  std::string script(kBridgeTemplate);
  replace_all(script, "@HANDLER@", kBridgeHandlerName);
  replace_all(script, "@TOKEN@", token);
  return script;
}

std::optional<PageCall> read_page_call(std::string_view text, std::string_view token) {
  auto message = parse_json(text);
  if (!message || !message->is_object()) return std::nullopt;
  // A message without a token compares unequal as well, so it is turned away like one with a wrong
  // token.
  if (json_string_member(*message, "token") != token) return std::nullopt;
  auto name = json_string_member(*message, "name");
  if (!name) return std::nullopt;
  const Json* args = json_member(*message, "args");
  // The arguments are copied because the pointer refers into message, which ends with this
  // function. A call without args gets an empty object.
  return PageCall{std::move(*name), args != nullptr ? *args : Json::object()};
}

// The script looks for "error" on the outer object only, so a command may return a value with such
// a member: {"ok": {"error": 1}} still resolves.
std::string encode_reply(const Result<Json>& result) {
  auto text = result ? write_json(Json{{"ok", *result}}) : write_json(Json{{"error", result.error()}});
  if (text) return *text;
  // Only a string that is not UTF-8 can make writing fail; say so instead.
  auto fallback = write_json(Json{{"error", "the reply is not valid JSON text: " + text.error()}});
  // The last resort is fixed text that needs no encoding, so the page can still parse it and
  // reject the call.
  return fallback ? *fallback : R"({"error":"the reply is not valid JSON text"})";
}

std::string_view event_delivery_body() { return kEventDelivery; }

}  // namespace orvan::shell::gtk
