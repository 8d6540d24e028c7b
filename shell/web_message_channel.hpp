#pragma once
// The bridge's channel on engines that carry text both ways as web messages
// (WebView2's window.chrome.webview): the page posts each call with
// postMessage, and the program's replies and events come back as "message"
// events. Platform-free, so the very text a backend injects can also run in
// any Chromium page that offers such an object.
#include <string_view>

namespace orvan::shell {

// The body of bridge_script's channel function for such engines. It opens a
// channel only in a document of the hosted page origin (kHostedPagePrefix):
// there the script that runs on document creation has no URL filter of its
// own. postMessage has no answer, so a call the program refuses is dropped
// rather than rejected.
std::string_view web_message_channel_js();

}  // namespace orvan::shell
