#include "shell/web_message_channel.hpp"

#include <string>

#include "shell/page_routes.hpp"

namespace orvan::shell {
namespace {

// Runs inside the bridge script's closure, where token and receive are the
// bridge's own: a message event hands its text to the bridge with the token,
// as a backend that calls into the page would.
constexpr std::string_view kChannelHead =
    R"JS(    const webview = window.chrome && window.chrome.webview;
    if (!webview || typeof webview.postMessage !== 'function') return null;
    if (window.location.origin !== ')JS";
constexpr std::string_view kChannelTail = R"JS(') return null;
    const send = webview.postMessage.bind(webview);
    webview.addEventListener('message', (event) => {
      if (typeof event.data === 'string') receive(token, event.data);
    });
    return {post: (text) => { send(text); }};)JS";

std::string make_channel() {
  std::string_view origin = kHostedPagePrefix;
  origin.remove_suffix(1);  // the prefix's closing "/"
  return std::string(kChannelHead) + std::string(origin) + std::string(kChannelTail);
}

}  // namespace

std::string_view web_message_channel_js() {
  static const std::string channel = make_channel();
  return channel;
}

}  // namespace orvan::shell
