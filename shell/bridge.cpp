#include "shell/bridge.hpp"

#include <array>
#include <cstdio>
#include <random>

namespace orvan::shell {
namespace {

// Runs at document start in the app's own pages only, before any page script.
// __SHELL__.core.invoke(name, args) -> promise of the command's JSON result,
//   rejected with the error text as a plain string.
// __SHELL__.event.listen(name, handler) -> promise of a function that removes
//   the listener; the handler is called with {event: name, payload: value}.
// Both functions work unbound, so the page may take them out of the object.
// Call ids start with a random mark of this page load, so an answer meant for
// a page that was loaded before can't settle a call of this one.
constexpr std::string_view kBridgeTemplate = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) return;
  const channel = (function () {
@CHANNEL@
  })();
  if (!channel) return;
  const token = '@TOKEN@';
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const hasOwn = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
  const eventName = /^[A-Za-z0-9\-\/:_]+$/;
  const listeners = new Map();
  const waiting = new Map();
  const load = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join('');
  let nextCall = 1;

  const errorText = (error) =>
    typeof error === 'string' ? error : String(error && error.message !== undefined ? error.message : error);

  function settle(id, outcome, value) {
    const call = waiting.get(id);
    if (!call) return;
    waiting.delete(id);
    call[outcome](value);
  }

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      const id = load + ':' + nextCall++;
      const message = stringify({token: token, id: id, name: String(name), args: args === undefined ? {} : args});
      waiting.set(id, {resolve: resolve, reject: reject});
      let sent;
      try {
        sent = channel.post(message);
      } catch (error) {
        settle(id, 'reject', errorText(error));
        return;
      }
      if (sent && typeof sent.then === 'function')
        sent.then(null, (error) => settle(id, 'reject', errorText(error)));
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

  function deliver(name, payload) {
    if (!listeners.has(name)) return;
    for (const entry of Array.from(listeners.get(name))) {
      try {
        entry.handler({event: name, payload: payload});
      } catch (error) {
        setTimeout(() => { throw error; });  // reported, without stopping the other listeners
      }
    }
  }

  function receive(key, text) {
    if (key !== token) return;
    const message = parse(text);
    if (hasOwn(message, 'id')) settle(message.id, hasOwn(message, 'error') ? 'reject' : 'resolve',
                                      hasOwn(message, 'error') ? message.error : message.ok);
    else if (hasOwn(message, 'event')) deliver(message.event, message.payload);
  }

  const shell = {core: Object.freeze({invoke: invoke}), event: Object.freeze({listen: listen})};
  Object.defineProperty(shell, '__receive', {value: receive});
  Object.defineProperty(window, '__SHELL__', {value: Object.freeze(shell), enumerable: false,
                                              configurable: false, writable: false});
})();
)JS";

constexpr std::string_view kReceiveCall =
    "const shell = window.__SHELL__;\n"
    "if (shell && typeof shell.__receive === 'function') shell.__receive(token, message);\n"
    "return null;\n";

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
    std::array<char, 9> hex{};
    std::snprintf(hex.data(), hex.size(), "%08x", static_cast<unsigned>(source()));
    token += hex.data();
  }
  return token;
}

std::string bridge_script(std::string_view token, std::string_view channel_js) {
  std::string script(kBridgeTemplate);
  // The token first: the channel's own text is never searched for placeholders.
  replace_all(script, "@TOKEN@", token);
  const auto at = script.find("@CHANNEL@");
  script.replace(at, std::string_view("@CHANNEL@").size(), channel_js);
  return script;
}

std::optional<PageCall> read_page_call(std::string_view text, std::string_view token) {
  auto message = parse_json(text);
  if (!message || !message->is_object()) return std::nullopt;
  if (json_string_member(*message, "token") != token) return std::nullopt;
  auto id = json_string_member(*message, "id");
  auto name = json_string_member(*message, "name");
  if (!id || !name) return std::nullopt;
  const Json* args = json_member(*message, "args");
  return PageCall{std::move(*id), std::move(*name), args != nullptr ? *args : Json::object()};
}

std::string encode_result(Json members, const Result<Json>& result) {
  Json reply = members;
  if (result) reply["ok"] = *result;
  else reply["error"] = result.error();
  auto text = write_json(reply);
  if (text) return *text;
  // Only a string that is not UTF-8 can make writing fail; say so instead.
  members["error"] = "the reply is not valid JSON text: " + text.error();
  auto fallback = write_json(members);
  if (fallback) return *fallback;
  // The members came from a parsed message, so they are UTF-8; this is not reached.
  return R"({"error":"the reply is not valid JSON text"})";
}

std::string encode_reply(const std::string& id, const Result<Json>& result) {
  return encode_result(Json{{"id", id}}, result);
}

Result<std::string> encode_event(const std::string& name, const Json& payload) {
  return write_json(Json{{"event", name}, {"payload", payload}});
}

std::string_view receive_call_body() { return kReceiveCall; }

}  // namespace orvan::shell
