#pragma once
// A window port whose "window" is a page in Chromium, run by a driver at the
// other end of a pipe (tests/e2e/blink/driver.js). The port does what the
// WebView2 backend does with its view, as messages:
//   to the driver:   {"type": "window", "title", "width", "height"}
//                    {"type": "bridge", "script"}      the script added on document creation
//                    {"type": "show", "url"}
//                    {"type": "message", "text"}       PostWebMessageAsString
//                    {"type": "catch-up", "id"}        ExecuteScript("0"), answered "caught-up"
//                    {"type": "close"}                 DestroyWindow, answered "closed"
//                    {"type": "page-file", "id", "status", "reason", "contentType",
//                     "contentSecurityPolicy", "body"}  a WebResourceRequested answer (body in
//                     Base64)
//                    {"type": "navigation", "id", "allow"}  NavigationStarting's verdict
//                    {"type": "refused", "url", "error"}    a posted message the host refused
//   from the driver: {"type": "post", "text", "url"}   WebMessageReceived with its source
//                    {"type": "page-request", "id", "url"}
//                    {"type": "navigation-starting", "id", "url"}
//                    {"type": "caught-up", "id"}, {"type": "closed"}
// When the driver closes its end, the window counts as closed.
#include <memory>

#include "driver_channel.hpp"
#include "shell/window_port.hpp"

namespace orvan::blink {

std::unique_ptr<shell::WindowPort> make_pipe_port(std::unique_ptr<DriverChannel> channel);

}  // namespace orvan::blink
