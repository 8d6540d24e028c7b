#pragma once
// Waiting for one of the SDK's asynchronous calls: a completion handler made
// from a function, the call started with it, and the thread's messages
// dispatched until the handler has run or the time is up. The handler may
// still run after a wait that gave up; it then changes nothing.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "base/result.hpp"
#include "shell/webview2/com_handler.hpp"
#include "shell/webview2/com_ptr.hpp"
#include "shell/webview2/message_loop.hpp"

namespace orvan::shell::webview2 {

// What a call completed with: its result and, where it makes an object, the
// object (Value is a ComPtr; std::monostate for a call that makes none).
template <class Value>
struct Completion {
  HRESULT result = E_PENDING;
  Value value{};
};

// Hands start a handler of Interface (whose IID is iid) and waits for it for
// at most limit. A call that can't be started completes at once with the
// start's result. Fails only when the wait does: waiting_for didn't answer
// in time, or the loop was told to quit.
template <class Interface, class Value, class Start>
Result<Completion<Value>> wait_for_completion(const IID& iid, Start start,
                                              const std::string& waiting_for,
                                              std::chrono::milliseconds limit) {
  auto outcome = std::make_shared<std::optional<Completion<Value>>>();
  auto handler = make_handler<Interface>(iid, [outcome](HRESULT result, auto given) {
    Completion<Value> done{.result = result};
    if constexpr (!std::is_same_v<Value, std::monostate>) done.value = Value::add_ref(given);
    *outcome = std::move(done);
    return S_OK;
  });
  const HRESULT started = start(handler.get());
  if (FAILED(started)) return Completion<Value>{.result = started};
  if (Status waited = pump_until([&outcome] { return outcome->has_value(); }, waiting_for, limit);
      !waited)
    return fail(waited.error());
  // pump_until returned once it held.
  std::optional<Completion<Value>>& completed = *outcome;
  if (!completed) return fail(waiting_for + " didn't answer");
  return std::move(*completed);
}

}  // namespace orvan::shell::webview2
