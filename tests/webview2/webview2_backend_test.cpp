// The WebView2 backend against stand-in web-view objects: the port's
// primitives as the core uses them, on a real Win32 window and message loop
// (run under a display: scripts/test-windows.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/embedded_files.hpp"
#include "os/files/paths.hpp"
#include "shell/page_routes.hpp"
#include "shell/shell.hpp"
#include "shell/webview2/caption_theme.hpp"
#include "shell/webview2/environment_maker.hpp"
#include "shell/webview2/environment_options.hpp"
#include "shell/webview2/loader.hpp"
#include "shell/webview2/message_loop.hpp"
#include "shell/webview2/message_queue.hpp"
#include "shell/webview2/profile_folder.hpp"
#include "shell/webview2/web_view_window.hpp"
#include "shell/webview2/webview2_port.hpp"
#include "shell/webview2/window_geometry.hpp"
#include "shell/webview2/window_icons.hpp"
#include "stand_in_web_view.hpp"

namespace orvan::shell::webview2::stand_in {
namespace {

using Log = std::vector<std::string>;
using namespace std::chrono_literals;

// Dispatches the thread's messages until done() holds or the time is up.
bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  // The time is looked at between batches of messages, so a batch that has begun is dispatched to
  // its end even when the limit passes meanwhile. A false result means done() did not hold when
  // the deadline was found to have passed.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MSG message{};
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // done() is asked again because a message just dispatched may have met it, and waiting would
    // then waste time. The wait ends with new input or after 10 ms, so a condition that changes
    // without a message, and the deadline itself, are still noticed.
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

void pump_a_while() {
  // The condition can't hold, so this dispatches messages for about 100 ms and the false result is
  // dropped. Tests call it before checking that something did not happen, which gives a queued
  // reaction time to show up.
  pump([] { return false; }, 100ms);
}

// Keeps what the window reports so that tests can compare it afterwards. The two logs hold entries
// in order of arrival, and the count shows a close reported twice as well as one not reported.
class RecordingListener final : public PageListener {
 public:
  Status on_page_message(const std::string& text, bool from_app_page) override {
    // The origin is folded into the text, so one comparison of logs checks order, content and
    // sender together: {"call":1} with true becomes "{"call":1} from the app".
    messages.push_back(text + (from_app_page ? " from the app" : " from elsewhere"));
    return {};
  }
  void on_window_closed() override { ++closed; }
  void on_window_failed(const std::string& why) override { failures.push_back(why); }
  Log messages;
  int closed = 0;
  Log failures;
};

constexpr std::string_view kPolicy = "default-src 'self'";
// The test of file answers takes its expected bodies from here by index, 0 to 2, so the order
// counts. Its 404 cases rely on there being no missing.js and no entry for the bare root path.
const EmbeddedFile kFiles[] = {
    {"index.html", "<!doctype html><title>t</title>"},
    {"app.js", "'use strict';"},
    {"style.css", "body{}"},
};

// Sizes are logical pixels of the inner area: they are what shape_at_test_dpi() expects at 96 DPI
// and two thirds of what it expects at 144. The background has red in its high byte, so 0x140c0a
// is logged as #140c0a and painted as RGB(0x14, 0x0c, 0x0a).
WindowSpec main_window() {
  return {.label = "main",
          .title = "Orvan Shell",
          .page = "index.html",
          .width = 1080,
          .height = 760,
          .min_width = 360,
          .min_height = 520,
          .resizable = true,
          .background = 0x140c0a};
}

// The log without what the system's own activation and moves add, which
// come as the display has them.
Log without_focus_and_moves(const Log& log) {
  // Entries are dropped on an exact match. One that merely starts alike, such as "focus moved for
  // another reason", is kept and makes a comparison of the whole log fail.
  Log kept;
  std::copy_if(log.begin(), log.end(), std::back_inserter(kept), [](const std::string& entry) {
    return entry != "focus moved" && entry != "position noted";
  });
  return kept;
}

// Counts whole entries, not parts of them: "focus moved" doesn't count "focus moved for another
// reason", and a filter line ending in "all" isn't found in one ending in "all from every source".
long count_of(const Log& log, std::string_view entry) {
  return std::count(log.begin(), log.end(), entry);
}

// The client area leaves out the frame and the caption, so this is the inner size that WindowSpec
// speaks of, in physical pixels at the window's DPI.
Size client_size(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right - client.left, client.bottom - client.top};
}

// The window's inner and minimum inner size in pixels at the DPI this run's
// display is set to (ORVAN_TEST_DPI; the stage runs the window at 96 and 144).
struct ShapeAtDpi {
  UINT dpi;
  Size inner, minimum;
};

// The expected pixels are written out rather than worked out with scaled_to_dpi(), so a mistake
// there can't hide itself. At 144 DPI the factor is 144 / 96 = 1.5: 1080 by 760 becomes 1620 by
// 1140, and the minimum of 360 by 520 becomes 540 by 780.
ShapeAtDpi shape_at_test_dpi() {
  wchar_t value[8] = {};
  UINT dpi = kLogicalDpi;
  // A result of 0 means the variable is unset or empty, and the logical DPI then stands.
  if (GetEnvironmentVariableW(L"ORVAN_TEST_DPI", value, 8) != 0)
    dpi = static_cast<UINT>(std::wcstoul(value, nullptr, 10));
  const ShapeAtDpi shapes[] = {{96, {1080, 760}, {360, 520}}, {144, {1620, 1140}, {540, 780}}};
  for (const ShapeAtDpi& shape : shapes)
    if (shape.dpi == dpi) return shape;
  // ADD_FAILURE marks the test as failed without returning, which suits a function that has a
  // result. The first shape is handed back so that the caller can go on.
  ADD_FAILURE() << "no expected shape at " << dpi << " DPI";
  return shapes[0];
}

class WebView2Backend : public testing::Test {
 protected:
  // A started port whose completions arrive through its own main loop.
  std::unique_ptr<WindowPort> started_port(std::string runtime_error = {}) {
    // The port gets a copy of runtime_error's text through its source, and timing_ as it is at
    // this moment. A test that wants a shorter wait limit must therefore set it before calling
    // started_port().
    auto port = make_port(stand_in_source(world_, objects_, std::move(runtime_error)),
                          port_settings(), timing_);
    // The outcome goes to a member because the port is the return value and ASSERT_ macros need a
    // void function. Tests assert start_status_ before they use the port.
    start_status_ = port->start();
    if (start_status_) {
      auto queue = port->main_thread();
      // Creation callbacks are posted to the port's queue instead of being run inside the call
      // that asked for them. They arrive when messages are dispatched, so the port has to pump
      // while it waits. A later started_port() replaces this with its own queue.
      world_.later = [queue](std::function<void()> completion) {
        queue->post(std::move(completion));
      };
    }
    return port;
  }

  std::unique_ptr<PageWindow> window_on(WindowPort& port, std::string_view icon = {}) {
    // The files and their policy are handed over before the window exists, so they are in place
    // when the view is made and its first page is asked for.
    port.serve_page_files(kFiles, std::string(kPolicy));
    auto window = port.create_window(main_window(), icon, false, listener_);
    // EXPECT rather than ASSERT, since this function returns a value. On failure the error text is
    // recorded here, and the null pointer stops the caller at its own ASSERT_TRUE(window).
    EXPECT_TRUE(window) << window.error();
    if (!window) return nullptr;
    EXPECT_TRUE((*window)->inject_bridge("/* bridge */", "token"));
    return std::move(*window);
  }

  // Fetches the current view at each call. When a gone browser process is replaced, objects_.view
  // holds another object, so a reference kept from before would name the old one.
  StandInWebView& view() { return *objects_.view.get(); }

  // The system as the port sees it: elevated or not, apps dark or light; the
  // captions it was given, in order.
  PortSettings port_settings() {
    // The callbacks read the fixture's members when they are called, not when the settings are
    // made. A test can thus switch dark_apps_ while a window lives. They hold this, so a port must
    // not outlive the fixture; the ports here are locals of the tests or are moved into an
    // application that is.
    return {.identifier = "app.orvan.test",
            .local_data_folder = os::local_app_data_folder,
            .is_elevated = [this] { return elevated_; },
            .caption = {.apps_use_dark = [this] { return dark_apps_; },
                        .apply =
                            [this](HWND window, bool dark) {
                              // The two vectors grow together: entries with the same index belong
                              // to one call, the first telling the theme and the second the
                              // window.
                              captions_.emplace_back(dark ? "dark" : "light");
                              caption_windows_.push_back(window);
                            }}};
  }

  // Stands still unless a test sets it, which makes the spacing of renderer failures exact however
  // slow the run is.
  std::chrono::steady_clock::time_point now_{};  // the failure budget's clock
  // The clock reads now_ afresh at each call. The wait limit can't be measured on it: tests with a
  // 200 ms limit leave now_ alone, and their waits still have to end.
  RuntimeTiming timing_{.wait_limit = 10s, .clock = [this] { return now_; }};
  StandInWorld world_;
  StandInObjects objects_;
  RecordingListener listener_;
  Status start_status_;
  bool elevated_ = false;
  bool dark_apps_ = false;
  Log captions_;
  std::vector<HWND> caption_windows_;
};

TEST_F(WebView2Backend, StartFailsWithTheMakersOwnText) {
  const char* cases[] = {"WebView2Loader.dll is missing beside the program",
                         "the Microsoft Edge WebView2 Runtime is not installed"};
  for (const char* error : cases) {
    // The source is a function that fails instead of giving an EnvironmentMaker. Its error has to
    // come out of start() word for word, without a prefix.
    auto port =
        make_port([error]() -> Result<std::unique_ptr<EnvironmentMaker>> { return fail(error); },
                  port_settings());
    Status started = port->start();
    ASSERT_FALSE(started) << error;
    EXPECT_EQ(started.error(), error);
  }
  started_port("the Microsoft Edge WebView2 Runtime is not installed");
  ASSERT_FALSE(start_status_);
  EXPECT_EQ(start_status_.error(), "the Microsoft Edge WebView2 Runtime is not installed");
}

TEST(RuntimeFailure, NamesWhatIsMissing) {
  // A file-not-found result is the one that gets the plain "not installed" text. Other results,
  // like E_ACCESSDENIED below, get a general prefix and the code in hexadecimal.
  EXPECT_EQ(describe_runtime_failure(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)),
            "the Microsoft Edge WebView2 Runtime is not installed");
  const std::string other = describe_runtime_failure(E_ACCESSDENIED);
  // The beginning and the code are compared, and the wording between them is left open.
  EXPECT_TRUE(other.starts_with("the Microsoft Edge WebView2 Runtime can't be used: ")) << other;
  EXPECT_NE(other.find("(error 0x80070005)"), std::string::npos) << other;
}

TEST_F(WebView2Backend, TheCoreStartUpOrderHoldsOnThisBackend) {
  // A type of its own, so EXPECT_THROW can't be satisfied by some other exception that leaves
  // run().
  struct SetupRan {};
  Builder builder;
  builder.setup([](const AppHandle&) { throw SetupRan{}; });  // the one way out of run() here
  auto port = make_port(stand_in_source(world_, objects_), port_settings());
  ShellConfig config{.identifier = "app.orvan.test",
                     .window = main_window(),
                     .content_security_policy = std::string(kPolicy),
                     .page_files = kFiles,
                     .window_icon_png = {},
                     .automation = false};
  // The window and its view are made in here, which is why a failed creation shows up in this
  // result. The setup function runs later, inside run().
  auto application = builder.build_on(std::move(port), config);
  ASSERT_TRUE(application) << application.error();
  EXPECT_THROW((*application)->run(), SetupRan);
  // Files served before anything navigates, the bridge added before the first
  // navigation, and the page under the hosted origin.
  EXPECT_EQ(
      without_focus_and_moves(world_.log),
      (Log{"environment made", "in private", "option background #140c0a/ff", "controller made",
           "setting dev tools off", "setting context menus off", "setting status bar off",
           "setting host objects off", "setting zoom off", "setting web messages on",
           "setting accelerator keys off", "setting pinch zoom off",
           "setting reputation checking off", "resource handler",
           "filter https://app.orvan.example/* all from every source", "document script",
           "message handler", "view visible", "navigate https://app.orvan.example/index.html"}));
  // One entry means that the bridge was added once. A second copy would run in the page as well,
  // since document scripts add up.
  ASSERT_EQ(world_.document_scripts.size(), 1u);
  const std::string script = narrow(world_.document_scripts[0]);
  // The script is checked by the parts that matter: the channel it talks through and the origin it
  // is bound to, in quotes as a JavaScript string.
  EXPECT_NE(script.find("window.chrome.webview"), std::string::npos);
  EXPECT_NE(script.find("'https://app.orvan.example'"), std::string::npos);
  EXPECT_NE(objects_.user_data_folder.find(L"\\WebView2"), std::wstring::npos);
  // No DevTools port outside test builds: unset, as the SDK's own options give it.
  EXPECT_EQ(objects_.browser_arguments, L"(none)");
}

TEST_F(WebView2Backend, OlderRuntimesGetTheFilterAndViewWithoutTheNewerInterfaces) {
  // Each of the four flags takes away one newer interface. The window must still come up, leaving
  // out what can't be done: no private mode, a filter without request sources, no reputation
  // setting and no download handler.
  world_.private_mode_offered = false;
  world_.request_sources_offered = false;
  world_.reputation_setting_offered = false;
  world_.downloads_offered = false;
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  EXPECT_EQ(std::count(world_.log.begin(), world_.log.end(), "in private"), 0);
  EXPECT_EQ(count_of(world_.log, "setting reputation checking off"), 0);
  // No handler was registered, because the interface that offers the event is absent.
  EXPECT_FALSE(view().download_starting);
  EXPECT_EQ(
      std::count(world_.log.begin(), world_.log.end(), "filter https://app.orvan.example/* all"), 1)
      << testing::PrintToString(world_.log);
}

// The settings that keep the page to its one channel must hold, or there is no window.
class RefusedSetting : public WebView2Backend, public testing::WithParamInterface<const char*> {};

TEST_P(RefusedSetting, LeavesNoWindow) {
  // Set before the port starts, so the refusal is met while the view's settings are being made.
  world_.refused_setting = GetParam();
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  port->serve_page_files(kFiles, std::string(kPolicy));
  auto window = port->create_window(main_window(), {}, false, listener_);
  ASSERT_FALSE(window);
  // The text is the same whichever of the refused settings it was; it doesn't name the setting.
  EXPECT_EQ(window.error(), "the web view's settings can't be set");
}

INSTANTIATE_TEST_SUITE_P(WebView2Backend, RefusedSetting,
                         testing::Values("dev tools", "host objects", "web messages"));

TEST_F(WebView2Backend, EachFileIsAnsweredWithItsStatusTypeAndThePolicy) {
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  struct Case {
    const wchar_t* uri;
    int status;
    const char* reason;
    const char* type;
    std::string_view body;
  };
  // Query and fragment are cut off before the lookup, so app.js?v=1 finds app.js. The bare root
  // has no default page. The host ending in .evil starts with the same characters as the app's
  // origin, so a comparison of prefixes that stopped before the slash would wrongly accept it.
  const Case cases[] = {
      {L"https://app.orvan.example/index.html", 200, "OK", "text/html", kFiles[0].bytes},
      {L"https://app.orvan.example/app.js?v=1", 200, "OK", "text/javascript", kFiles[1].bytes},
      {L"https://app.orvan.example/style.css#x", 200, "OK", "text/css", kFiles[2].bytes},
      {L"https://app.orvan.example/missing.js", 404, "Not Found", "text/plain", "not found"},
      {L"https://app.orvan.example/", 404, "Not Found", "text/plain", "not found"},
      {L"https://app.orvan.example.evil/index.html", 404, "Not Found", "text/plain", "not found"},
      {L"orvan://app/index.html", 404, "Not Found", "text/plain", "not found"},
  };
  for (const Case& c : cases) {
    const StandInResponse response = request_resource(view(), c.uri);
    EXPECT_EQ(response.status, c.status) << narrow(c.uri);
    EXPECT_EQ(response.reason, c.reason) << narrow(c.uri);
    // The header text is compared whole: a 404 carries the policy just as a found file does, and
    // there is no line break after the last header.
    EXPECT_EQ(response.headers, std::string("Content-Type: ") + c.type +
                                    "\r\nContent-Security-Policy: default-src 'self'")
        << narrow(c.uri);
    EXPECT_EQ(response.body, c.body) << narrow(c.uri);
  }
}

TEST_F(WebView2Backend, MessagesReachTheListenerWithTheirSendersOrigin) {
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  // The sender's address decides the origin, not the message's content. The third message comes
  // from a host whose name merely begins with the app's, and must count as elsewhere.
  receive_message(view(), L"https://app.orvan.example/index.html", L"{\"call\":1}");
  receive_message(view(), L"https://evil.example/", L"{\"call\":2}");
  receive_message(view(), L"https://app.orvan.example.evil/", L"{\"call\":3}");
  // A message that can't be read as text still reaches the listener, as an empty string with its
  // sender's origin. That gives the last expected entry, " from the app".
  receive_message(view(), L"https://app.orvan.example/index.html", nullptr);  // not text
  EXPECT_EQ(listener_.messages, (Log{"{\"call\":1} from the app", "{\"call\":2} from elsewhere",
                                     "{\"call\":3} from elsewhere", " from the app"}));
}

TEST_F(WebView2Backend, NavigationStaysAmongTheAppsPagesAndNoWindowOpens) {
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  struct Case {
    const wchar_t* uri;
    bool cancelled;
  };
  // The origin decides, not the file list: other.html isn't among kFiles and may still be
  // navigated to, where it would be answered with 404. The same host over http is another origin
  // and is cancelled.
  const Case cases[] = {
      {L"https://app.orvan.example/index.html", false},
      {L"https://app.orvan.example/other.html?x", false},
      {L"https://orvan.app/", true},
      {L"https://app.orvan.example.evil/index.html", true},
      {L"http://app.orvan.example/index.html", true},
      {L"orvan://app/index.html", true},
      {L"about:blank", true},
      {L"javascript:alert(1)", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(navigation_cancelled(view(), c.uri), c.cancelled) << narrow(c.uri);
    // The last argument makes it a navigation of a frame, which must follow the same rule;
    // otherwise a frame could load what the page itself can't.
    EXPECT_EQ(navigation_cancelled(view(), c.uri, true), c.cancelled) << "frame " << narrow(c.uri);
  }
  // A new-window request marked as handled with no view supplied opens nothing.
  EXPECT_TRUE(new_window_handled(view()));
}

TEST_F(WebView2Backend, MessagesToThePageGoInOrderAndCatchingUpWaitsForThem) {
  // Scripts are held unanswered until complete_script(), so the test decides when the page has
  // caught up.
  world_.complete_scripts = false;
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  world_.log.clear();
  window->post_to_page("one");
  window->post_to_page("two");
  bool caught_up = false;
  // Catching up is a script with the text "0" sent behind the messages; its completion is the sign
  // that the page got that far. Messages posted afterwards aren't held back, so "three" follows in
  // the log at once.
  window->after_page_caught_up([&] { caught_up = true; });
  window->post_to_page("three");
  EXPECT_EQ(world_.log, (Log{"to page one", "to page two", "script 0", "to page three"}));
  pump_a_while();
  EXPECT_FALSE(caught_up);  // not before the page has answered
  // Answers the script, and the callback runs within this call: no messages are pumped before the
  // check below.
  complete_script(view());
  EXPECT_TRUE(caught_up);

  // A script the view won't run: the page is gone, which counts as caught up,
  // though never inline.
  world_.execute_script_result = E_FAIL;
  bool gone = false;
  window->after_page_caught_up([&] { gone = true; });
  // The refusal is known at once, yet the callback is queued, so the caller's own code finishes
  // first. It then comes with the next messages.
  EXPECT_FALSE(gone);
  EXPECT_TRUE(pump([&] { return gone; }));
}

// Each renderer failure at its time on the fake clock, and what the window did.
struct Failure {
  // Counted from the moment the page was shown, not from the failure before.
  int at_seconds;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  // Whether this failure makes the window navigate to its page again, which is checked as exactly
  // one navigation or none.
  bool reloads;
};
struct FailureCase {
  // Becomes the end of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::vector<Failure> failures;
  bool detailed;  // the runtime has ICoreWebView2ProcessFailedEventArgs2
  const char* gives_up_with;  // the line of the last failure, or none
};

constexpr auto kExited = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
// A hang leads to a reload once reports have gone on for 20 s: from 0 s, the report at 20 s
// reloads, and the one at 25 s begins a new count. A gap of 16 s also begins a new hang, while 14
// s does not: with reports at 0, 16, 30 and 36 s, the hang counts from 16, so 36 reloads.
constexpr auto kHangs = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
// Exits of this helper process neither reload the page nor use up the budget, even four at the
// same moment.
constexpr auto kGpuExited = COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED;

// Up to three new starts fit in a minute, counted over a sliding window. With exits at 0, 20 and
// 40 s, the one at 50 finds three and gives up. With exits at 0, 30 and 61 s, the first has
// dropped out by 61, so 61 and 62 still reload; at 63 the starts at 30, 61 and 62 fill the budget.
// Hangs share it: after three exits, a hang from 3 to 23 s gives up instead of reloading.
const FailureCase kFailureCases[] = {
    {"ExitsFourTimesInAMinute",
     {{0, kExited, true}, {20, kExited, true}, {40, kExited, true}, {50, kExited, false}},
     true,
     "the page's renderer process exited (reason: crashed, exit code 3), after 3 new starts of "
     "the page within a minute"},
    {"ExitsSpreadOverMoreThanAMinute",
     {{0, kExited, true},
      {30, kExited, true},
      {61, kExited, true},
      {62, kExited, true},
      {63, kExited, false}},
     false,
     "the page's renderer process exited, after 3 new starts of the page within a minute"},
    {"HangsBriefly",
     {{0, kHangs, false}, {5, kHangs, false}, {10, kHangs, false}, {15, kHangs, false}},
     true,
     nullptr},
    {"StaysUnresponsive",
     {{0, kHangs, false},
      {5, kHangs, false},
      {10, kHangs, false},
      {15, kHangs, false},
      {20, kHangs, true},
      {25, kHangs, false}},
     true,
     nullptr},
    {"HangReportsFarApartAreNewHangs",
     {{0, kHangs, false}, {16, kHangs, false}, {30, kHangs, false}, {36, kHangs, true}},
     true,
     nullptr},
    {"StaysUnresponsiveAfterThreeNewStarts",
     {{0, kExited, true},
      {1, kExited, true},
      {2, kExited, true},
      {3, kHangs, false},
      {13, kHangs, false},
      {23, kHangs, false}},
     true,
     "the page's renderer process stopped responding (reason: crashed, exit code 3), after 3 new "
     "starts of the page within a minute"},
    {"HelperProcessesAreTheRuntimes",
     {{0, kGpuExited, false},
      {0, kGpuExited, false},
      {0, kGpuExited, false},
      {0, kGpuExited, false}},
     true,
     nullptr},
};

class RendererFailure : public WebView2Backend, public testing::WithParamInterface<FailureCase> {};

TEST_P(RendererFailure, ReloadsWithinTheBudgetAndGivesUpPastIt) {
  const FailureCase& c = GetParam();
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  // Gives the window the address that its reloads must navigate to again.
  window->show("https://app.orvan.example/index.html");
  const auto start = now_;
  for (std::size_t i = 0; i < c.failures.size(); ++i) {
    const Failure& failure = c.failures[i];
    // Set from the fixed start instead of being moved on step by step, so at_seconds is the time
    // on the clock as the table states it.
    now_ = start + std::chrono::seconds(failure.at_seconds);
    world_.log.clear();
    fail_process(view(), failure.kind,
                 c.detailed ? std::optional<FailureDetail>(
                                  FailureDetail{COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED, 3})
                            : std::nullopt);
    EXPECT_EQ(count_of(world_.log, "navigate https://app.orvan.example/index.html"),
              failure.reloads ? 1 : 0)
        << "failure " << i << " at " << failure.at_seconds << " s";
    const bool last = i + 1 == c.failures.size();
    // Until the last failure of a case that gives up, nothing may be reported; in the other cases
    // the list stays empty throughout.
    if (!last || c.gives_up_with == nullptr) {
      EXPECT_TRUE(listener_.failures.empty()) << "failure " << i;
    }
  }
  if (c.gives_up_with != nullptr) {
    // The whole list is compared, so giving up must be reported once and not again.
    EXPECT_EQ(listener_.failures, Log{c.gives_up_with});
  }
  // A failed window is told through on_window_failed() alone; a close reported as well would have
  // the listener hear of two endings.
  EXPECT_EQ(listener_.closed, 0);
}

INSTANTIATE_TEST_SUITE_P(WebView2Backend, RendererFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WebView2Backend, AGoneBrowserProcessIsReplacedOnceFromOutsideItsEvent) {
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  window->show("https://app.orvan.example/index.html");
  world_.log.clear();
  // Kept to be compared with the later view, not to be used: the object may be gone by then.
  StandInWebView* first = objects_.view.get();
  fail_process(view(), COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  // The event may do no more than queue the replacement. Closing the view and making another from
  // inside its own event would pull the object away from under the running handler.
  EXPECT_TRUE(world_.log.empty()) << "made anew inside the event";
  // The navigation is the last step of making the view anew, so once it is logged the steps before
  // it can be checked together.
  ASSERT_TRUE(pump([&] {
    return count_of(world_.log, "navigate https://app.orvan.example/index.html") == 1;
  })) << testing::PrintToString(world_.log);
  EXPECT_NE(objects_.view.get(), first);
  // A whole new view: environment, settings, handlers, the bridge, the page.
  const Log made = without_focus_and_moves(world_.log);
  // The old controller is closed before the new environment is made.
  EXPECT_EQ(made.front(), "controller closed");
  for (const char* step :
       {"environment made", "controller made", "setting dev tools off", "resource handler",
        "document script", "message handler", "view visible"})
    EXPECT_EQ(count_of(made, step), 1) << step;
  EXPECT_EQ(made.back(), "navigate https://app.orvan.example/index.html");
  // One script for the first view and one for its replacement. They are equal, so the window has
  // kept the bridge and its token itself and needs no second inject_bridge() from the core.
  ASSERT_EQ(world_.document_scripts.size(), 2u);
  EXPECT_EQ(world_.document_scripts[1], world_.document_scripts[0]);
  EXPECT_TRUE(listener_.failures.empty());
  EXPECT_EQ(listener_.closed, 0);

  // Gone again: the window gives up.
  fail_process(view(), COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
               FailureDetail{COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED, 1});
  // The replacement is allowed once for the window, so this exit of the new view's process is
  // reported straight from the event, without messages being pumped.
  EXPECT_EQ(listener_.failures,
            Log{"the web view's browser process exited (reason: terminated, exit code 1), again "
                "after the web view was made anew"});
}

TEST_F(WebView2Backend, ABrowserProcessThatCantBeReplacedEndsTheWindowWithWhy) {
  // Has to come before started_port(), which hands timing_ to the port.
  timing_.wait_limit = 200ms;
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  window->show("https://app.orvan.example/index.html");
  // Set after the window is up: the first environment was made normally, and it is the replacement
  // that gets no answer.
  world_.unanswered = "environment";
  fail_process(view(), COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  // The core goes on posting while the window waits for a new view, which it has none of yet.
  bool caught_up = false;
  // Posted after the failure, so it comes behind the replacement that the event has queued. The
  // task refers to locals of this test, which is why the test pumps until it has run.
  port->main_thread()->post([&] {
    window->post_to_page("while there is no view");
    window->after_page_caught_up([&] { caught_up = true; });
  });
  ASSERT_TRUE(pump([&] { return !listener_.failures.empty(); }));
  // Without a view there is no script to wait for, and the callback must come all the same; a core
  // that waits for the page before going on would otherwise wait for good.
  EXPECT_TRUE(pump([&] { return caught_up; }));
  EXPECT_EQ(listener_.failures,
            Log{"the web view's browser process exited, and a new web view can't be made: the "
                "web view's environment didn't answer within 200 ms"});
}

// A runtime that never completes a creation fails start-up with what didn't answer.
struct UnansweredCase {
  const char* creation;
  const char* error;
};

class UnansweredCreation : public WebView2Backend,
                           public testing::WithParamInterface<UnansweredCase> {};

TEST_P(UnansweredCreation, FailsStartUpWithWhatDidntAnswer) {
  // Each case leaves one step unanswered while the steps before it complete, so the error has to
  // name the step that hangs.
  world_.unanswered = GetParam().creation;
  timing_.wait_limit = 200ms;
  Builder builder;
  // Setup belongs to run(), which isn't reached when the window can't be made; the FAIL() guards
  // that order.
  builder.setup([](const AppHandle&) { FAIL() << "the window came up"; });
  ShellConfig config{.identifier = "app.orvan.test",
                     .window = main_window(),
                     .content_security_policy = std::string(kPolicy),
                     .page_files = kFiles,
                     .window_icon_png = {},
                     .automation = false};
  auto application = builder.build_on(
      make_port(stand_in_source(world_, objects_), port_settings(), timing_), config);
  ASSERT_FALSE(application);
  EXPECT_EQ(application.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    WebView2Backend, UnansweredCreation,
    testing::Values(
        UnansweredCase{"environment", "the web view's environment didn't answer within 200 ms"},
        UnansweredCase{"controller", "the web view didn't answer within 200 ms"},
        UnansweredCase{"document script", "the bridge script didn't answer within 200 ms"}));

TEST(MessageLoopWait, GivesUpAtItsLimitAndNamesIt) {
  struct Case {
    std::chrono::milliseconds limit;
    const char* error;
  };
  // A limit of a whole second is told in seconds, and 150 ms stays in milliseconds.
  const Case cases[] = {{1s, "the thing didn't answer within 1 second"},
                        {150ms, "the thing didn't answer within 150 ms"}};
  for (const Case& c : cases) {
    Status waited = pump_until([] { return false; }, "the thing", c.limit);
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error(), c.error);
  }
  // What it waits for is looked at again after each message.
  bool done = false;
  // Posted to the thread itself, not to a window, so that the wait below has a message to wake up
  // for.
  PostMessageW(nullptr, WM_NULL, 0, 0);
  // std::exchange returns the old value: the first look gives false and the second true. The wait
  // can thus succeed only by looking again, and a loop that slept through to its limit would hold
  // the test up for a minute.
  EXPECT_TRUE(pump_until([&] { return std::exchange(done, true); }, "the thing", 60s));
}

TEST_F(WebView2Backend, TheKeyboardGoesToThePageWheneverTheWindowComesToTheFront) {
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  window->show("https://app.orvan.example/index.html");
  // back() on an empty log is undefined, so this check must stop the test first.
  ASSERT_FALSE(world_.log.empty());
  EXPECT_EQ(world_.log.back(), "focus moved");  // once the page is shown
  // The window that the view's controller was made on, which is the port's own top-level window.
  HWND frame = objects_.parent;
  struct Case {
    const char* name;
    UINT message;
    WPARAM wparam;
    bool moves;
  };
  // The low word of WM_ACTIVATE's wparam tells how the window was activated, and a high word other
  // than zero says that it is minimized. MAKEWPARAM(WA_ACTIVE, 1) is therefore an activation that
  // must leave the focus alone.
  const Case cases[] = {
      {"deactivated", WM_ACTIVATE, WA_INACTIVE, false},
      {"activated", WM_ACTIVATE, WA_ACTIVE, true},
      {"activated by a click", WM_ACTIVATE, WA_CLICKACTIVE, true},
      {"activated while minimized", WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), false},
      {"given the focus", WM_SETFOCUS, 0, true},
  };
  for (const Case& c : cases) {
    world_.log.clear();
    SendMessageW(frame, c.message, c.wparam, 0);
    // More than zero, not exactly one, because the system may add a focus message of its own to
    // the one sent.
    EXPECT_EQ(count_of(world_.log, "focus moved") > 0, c.moves) << c.name;
    EXPECT_EQ(count_of(world_.log, "focus moved for another reason"), 0) << c.name;
  }
}

TEST_F(WebView2Backend, MinimizedThePageIsHiddenAndKeepsItsBounds) {
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  window->show("https://app.orvan.example/index.html");
  HWND frame = objects_.parent;
  const RECT shown = objects_.bounds;
  // Makes the later comparison mean something: bounds that were empty to begin with would also
  // count as unchanged.
  ASSERT_GT(shown.right - shown.left, 0);
  world_.log.clear();
  ShowWindow(frame, SW_MINIMIZE);
  pump_a_while();
  EXPECT_EQ(count_of(world_.log, "view hidden"), 1) << testing::PrintToString(world_.log);
  EXPECT_EQ(count_of(world_.log, "view visible"), 0);
  // The client area of a minimized window is empty. Passing that size on would lay the page out at
  // nothing and again on restoring, so the view is hidden and its bounds stay.
  EXPECT_TRUE(EqualRect(&objects_.bounds, &shown));
  // Activation while minimized gives the hidden page no focus.
  world_.log.clear();
  // The high word is zero here, so the message itself doesn't say that the window is minimized;
  // the window has to know it from its own state.
  SendMessageW(frame, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(count_of(world_.log, "focus moved"), 0);

  ShowWindow(frame, SW_RESTORE);
  pump_a_while();
  EXPECT_EQ(count_of(world_.log, "view visible"), 1) << testing::PrintToString(world_.log);
  // After restoring, the bounds must match the client area as it is now.
  const Size inner = client_size(frame);
  EXPECT_EQ(objects_.bounds.right - objects_.bounds.left, inner.width);
  EXPECT_EQ(objects_.bounds.bottom - objects_.bounds.top, inner.height);
  world_.log.clear();
  SendMessageW(frame, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_GT(count_of(world_.log, "focus moved"), 0);  // restored: the page takes the keyboard
}

TEST_F(WebView2Backend, TheViewHearsOfEveryMoveOfTheWindow) {
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  window->show("https://app.orvan.example/index.html");
  HWND frame = objects_.parent;
  world_.log.clear();
  // With SWP_NOSIZE the two zeros are ignored and the window just moves, so the note of the
  // position can't come from a change of size.
  SetWindowPos(frame, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_GT(count_of(world_.log, "position noted"), 0) << "WM_MOVE";
  world_.log.clear();
  // WM_MOVING carries the rectangle of a drag that is still going on. It is sent by hand because
  // no one drags the window here, and one message must give one note.
  RECT dragged{50, 60, 50 + 900, 60 + 700};
  SendMessageW(frame, WM_MOVING, 0, reinterpret_cast<LPARAM>(&dragged));
  EXPECT_EQ(count_of(world_.log, "position noted"), 1) << "WM_MOVING";
}

TEST_F(WebView2Backend, ThePagesDownloadsPermissionsAndCloseAreRefused) {
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  window->show("https://app.orvan.example/index.html");
  EXPECT_TRUE(download_cancelled(view()));
  EXPECT_EQ(permission_answer(view()), COREWEBVIEW2_PERMISSION_STATE_DENY);
  request_window_close(view());
  // Gives a close that was merely queued the time to happen before the window is checked.
  pump_a_while();
  EXPECT_TRUE(IsWindow(objects_.parent));
  EXPECT_EQ(listener_.closed, 0);
}

TEST_F(WebView2Backend, ARequestWhoseAnswerCantBeMadeIsAnsweredWith500) {
  struct Case {
    const char* name;
    bool unreadable_request;
    int refused_status;
    const wchar_t* uri;
  };
  const Case cases[] = {
      {"the request can't be read", true, 0, L"https://app.orvan.example/index.html"},
      {"the file's response can't be made", false, 200, L"https://app.orvan.example/index.html"},
      {"the not-found response can't be made", false, 404, L"https://app.orvan.example/none"},
  };
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  for (const Case& c : cases) {
    // Both switches are set in each round, so nothing is left over from the case before.
    world_.unreadable_requests = c.unreadable_request;
    world_.refused_response_status = c.refused_status;
    const StandInResponse response = request_resource(view(), c.uri);
    // A request that gets no response at all would go on to the network, so even a failure inside
    // the handler has to end in an answer. It keeps the policy header and has an empty body.
    EXPECT_EQ(response.status, 500) << c.name;
    EXPECT_EQ(response.reason, "Internal Server Error") << c.name;
    EXPECT_EQ(response.headers,
              "Content-Type: text/plain\r\nContent-Security-Policy: default-src 'self'")
        << c.name;
    EXPECT_EQ(response.body, "") << c.name;
  }
}

TEST(EnvironmentOptionsObject, LeavesUnsetTextNullAsTheSdksOwnDoes) {
  // An empty text in these settings counts as unset, and its getter gives null. The setter further
  // down differs: an empty text put there is a value of its own.
  auto options = make_environment_options(
      {.additional_browser_arguments = L"", .target_compatible_browser_version = L"120.0.1"});
  auto read = [](const std::function<HRESULT(LPWSTR*)>& get) {
    // The pointer starts out non-null, so a getter that returns S_OK without writing its result
    // can't pass for one that gives null.
    wchar_t untouched[] = L"untouched";
    LPWSTR text = untouched;  // the getter must set it, to null too
    EXPECT_EQ(get(&text), S_OK);
    // The getter hands over memory that the caller must free. The owner does that after the text
    // has been copied into the result.
    CoTaskText owned(text);
    return owned ? std::optional<std::wstring>(owned.get()) : std::nullopt;
  };
  auto arguments = [&] {
    return read([&](LPWSTR* out) { return options->get_AdditionalBrowserArguments(out); });
  };
  auto language = [&] { return read([&](LPWSTR* out) { return options->get_Language(out); }); };
  EXPECT_EQ(arguments(), std::nullopt);
  EXPECT_EQ(language(), std::nullopt);
  EXPECT_EQ(read([&](LPWSTR* out) { return options->get_TargetCompatibleBrowserVersion(out); }),
            L"120.0.1");
  options->put_Language(L"");  // set, though empty
  EXPECT_EQ(language(), L"");
  options->put_Language(nullptr);
  EXPECT_EQ(language(), std::nullopt);
  options->put_AdditionalBrowserArguments(L"--a");
  EXPECT_EQ(arguments(), L"--a");
}

TEST_F(WebView2Backend, ClosingReportsTheWindowClosedOnce) {
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  ASSERT_TRUE(IsWindow(objects_.parent));
  world_.log.clear();
  window->close();
  // Closing is complete when close() returns: the window is destroyed and the listener told
  // without messages being pumped.
  EXPECT_FALSE(IsWindow(objects_.parent));
  EXPECT_EQ(listener_.closed, 1);
  // The log was cleared just before, so this also shows that closing does nothing else to the
  // view.
  EXPECT_EQ(world_.log, (Log{"controller closed"}));
  window->close();  // closed already: nothing more
  // Destroying the object after close() must not report the window a second time.
  window.reset();
  EXPECT_EQ(listener_.closed, 1);
}

TEST_F(WebView2Backend, TheWindowIsShapedInLogicalPixelsAndTheViewFollowsItsSize) {
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  const HWND frame = objects_.parent;
  const ShapeAtDpi expected = shape_at_test_dpi();
  // The pixel sizes below hold for this DPI alone, so a display set otherwise stops the test here
  // with a clear text.
  ASSERT_EQ(GetDpiForWindow(frame), expected.dpi)
      << "the test display is not at " << expected.dpi << " DPI";
  window->show("https://app.orvan.example/index.html");
  wchar_t title[64] = {};
  GetWindowTextW(frame, title, 64);
  EXPECT_EQ(narrow(title), "Orvan Shell");
  Size inner = client_size(frame);
  EXPECT_EQ(inner.width, expected.inner.width);
  EXPECT_EQ(inner.height, expected.inner.height);
  // The bounds are relative to the parent's client area, so they start at zero wherever the window
  // stands.
  EXPECT_EQ(objects_.bounds.left, 0);
  EXPECT_EQ(objects_.bounds.top, 0);
  EXPECT_EQ(objects_.bounds.right - objects_.bounds.left, expected.inner.width);
  EXPECT_EQ(objects_.bounds.bottom - objects_.bounds.top, expected.inner.height);

  // WM_SIZE: the view takes the new client area.
  SetWindowPos(frame, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
  // SetWindowPos sends WM_SIZE before it returns, so no pumping is needed. The 900 by 700 it sets
  // includes the frame, hence the inner size is measured anew.
  inner = client_size(frame);
  EXPECT_EQ(objects_.bounds.right - objects_.bounds.left, inner.width);
  EXPECT_EQ(objects_.bounds.bottom - objects_.bounds.top, inner.height);

  // Never smaller than the minimum inner size.
  SetWindowPos(frame, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  inner = client_size(frame);
  // Asked for 100 by 100, the window stops at its smallest outer size, whose client area is
  // exactly the scaled minimum.
  EXPECT_EQ(inner.width, expected.minimum.width);
  EXPECT_EQ(inner.height, expected.minimum.height);
  EXPECT_EQ(objects_.bounds.right - objects_.bounds.left, inner.width);
  EXPECT_EQ(objects_.bounds.bottom - objects_.bounds.top, inner.height);
  MINMAXINFO limits{};
  SendMessageW(frame, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  const Size minimum = outer_size_for({360, 520}, expected.dpi, main_window_style(true), 0);
  EXPECT_EQ(limits.ptMinTrackSize.x, minimum.width);
  EXPECT_EQ(limits.ptMinTrackSize.y, minimum.height);

  // WM_DPICHANGED: the window takes the rectangle the system suggests.
  RECT suggested{40, 50, 40 + 1500, 50 + 1000};
  // The new DPI is in both words of wparam, and lparam points to the suggested outer rectangle.
  // The window must take that as it is, hence the check with GetWindowRect and not the client
  // size.
  SendMessageW(frame, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  GetWindowRect(frame, &now);
  EXPECT_EQ(now.right - now.left, 1500);
  EXPECT_EQ(now.bottom - now.top, 1000);
  EXPECT_TRUE(GetWindowLongPtrW(frame, GWL_STYLE) & WS_THICKFRAME);  // resizable
}

TEST(WindowGeometry, LogicalSizesScaleWithTheDpi) {
  struct Case {
    UINT dpi;
    Size inner;
  };
  // The factor is dpi / 96: at 120 DPI, 360 * 120 / 96 = 450 and 520 * 120 / 96 = 650.
  const Case cases[] = {{96, {360, 520}}, {120, {450, 650}}, {144, {540, 780}}, {192, {720, 1040}}};
  // With an empty inner size, what is left is the frame alone, the lower bound for the frames at
  // higher DPI.
  const Size frame96 = outer_size_for({0, 0}, 96, main_window_style(true), 0);
  for (const Case& c : cases) {
    const Size scaled = scaled_to_dpi({360, 520}, c.dpi);
    EXPECT_EQ(scaled.width, c.inner.width) << c.dpi;
    EXPECT_EQ(scaled.height, c.inner.height) << c.dpi;
    // The outer size holds the scaled inner size and a frame at least as
    // large as at 96 DPI.
    const Size outer = outer_size_for({360, 520}, c.dpi, main_window_style(true), 0);
    EXPECT_GE(outer.width - scaled.width, frame96.width) << c.dpi;
    EXPECT_GE(outer.height - scaled.height, frame96.height) << c.dpi;
  }
  // A window that isn't resizable loses the maximize box with the sizing border, since maximizing
  // would change its size too.
  EXPECT_FALSE(main_window_style(false) & WS_THICKFRAME);
  EXPECT_FALSE(main_window_style(false) & WS_MAXIMIZEBOX);
}

TEST_F(WebView2Backend, AnIconThatIsNoPngFailsTheWindowWithItsText) {
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  port->serve_page_files(kFiles, std::string(kPolicy));
  // An empty icon is accepted and means none, as the other tests pass it; text that is there but
  // can't be decoded fails the whole creation.
  auto window = port->create_window(main_window(), "not a png", false, listener_);
  ASSERT_FALSE(window);
  EXPECT_TRUE(window.error().starts_with("the window icon can't be read")) << window.error();
}

TEST(ProfileFolder, OneFolderPerBrowserArgumentsAndElevation) {
  const std::filesystem::path app = L"C:\\Users\\u\\AppData\\Local\\app.orvan.test";
  struct Case {
    ProfileKind kind;
    const wchar_t* folder;
  };
  const Case cases[] = {
      {{.automation = false, .elevated = false}, L"WebView2\\standard"},
      {{.automation = false, .elevated = true}, L"WebView2\\standard-elevated"},
      {{.automation = true, .elevated = false}, L"WebView2\\automation"},
      {{.automation = true, .elevated = true}, L"WebView2\\automation-elevated"},
  };
  // This compares paths alone and touches no disk. Four kinds give four folders, so views with
  // different browser arguments or elevation don't share a profile.
  for (const Case& c : cases)
    EXPECT_EQ(profile_folder(app, c.kind), app / c.folder) << narrow(c.folder);
}

TEST_F(WebView2Backend, TheViewsProfileIsInTheApplicationsOwnFolderPerKind) {
  auto local = os::local_app_data_folder();
  ASSERT_TRUE(local) << local.error();
  const std::filesystem::path app = *local / L"app.orvan.test";
  struct Case {
    bool automation, elevated;
    std::filesystem::path folder;
    const wchar_t* arguments;
  };
  const Case cases[] = {
      {false, false, app / L"WebView2" / L"standard", L"(none)"},
      {false, true, app / L"WebView2" / L"standard-elevated", L"(none)"},
      {true, false, app / L"WebView2" / L"automation", L"--remote-debugging-port=9222"},
      {true, true, app / L"WebView2" / L"automation-elevated", L"--remote-debugging-port=9222"},
  };
  for (const Case& c : cases) {
    // Must be set before create_window(), where the folder is chosen. A new port in each round
    // keeps the cases apart.
    elevated_ = c.elevated;
    auto port = started_port();
    ASSERT_TRUE(start_status_) << start_status_.error();
    port->serve_page_files(kFiles, std::string(kPolicy));
    auto window = port->create_window(main_window(), {}, c.automation, listener_);
    ASSERT_TRUE(window) << window.error();
    EXPECT_EQ(objects_.user_data_folder, c.folder.wstring());
    // The debugging port belongs to automation alone; elevation changes the folder and not the
    // arguments.
    EXPECT_EQ(objects_.browser_arguments, c.arguments);
  }
}

TEST_F(WebView2Backend, TheWindowAndTheViewStartInThePagesBackground) {
  struct Case {
    bool option_offered, controller_offered;
    Log said;  // where the view's default background went
  };
  // The option is preferred, and the controller's interface is used when the option is missing. In
  // the first case both are offered and one entry is expected, so the colour isn't set twice.
  const Case cases[] = {
      {true, true, {"option background #140c0a/ff"}},
      {false, true, {"view background #140c0a/ff"}},
      {false, false, {}},  // the oldest runtimes: the window's own colour only
  };
  for (const Case& c : cases) {
    // The log runs on over the ports of this loop, so entries of the round before have to go.
    world_.log.clear();
    world_.background_option_offered = c.option_offered;
    world_.controller_background_offered = c.controller_offered;
    auto port = started_port();
    ASSERT_TRUE(start_status_) << start_status_.error();
    auto window = window_on(*port);
    ASSERT_TRUE(window);
    Log said;
    std::copy_if(world_.log.begin(), world_.log.end(), std::back_inserter(said),
                 [](const std::string& line) { return line.find("background") != line.npos; });
    EXPECT_EQ(said, c.said) << testing::PrintToString(world_.log);

    // What the window paints where the view doesn't cover it.
    const HDC screen = GetDC(objects_.parent);
    const HDC memory = CreateCompatibleDC(screen);
    // Made to match the screen, not the memory context: a fresh memory context holds a monochrome
    // bitmap, and one made to match it couldn't show the colour.
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    const HGDIOBJ before = SelectObject(memory, bitmap);
    // White to start with, so the pixel read below can have the page's colour only if the window
    // painted it.
    SetPixel(memory, 1, 1, RGB(255, 255, 255));
    // A result other than zero tells the system that the background has been erased and needs no
    // more painting.
    EXPECT_NE(SendMessageW(objects_.parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0), 0);
    EXPECT_EQ(GetPixel(memory, 1, 1), RGB(0x14, 0x0c, 0x0a));
    // A bitmap can't be deleted while it is selected into a context, so the former one is put back
    // first.
    SelectObject(memory, before);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(objects_.parent, screen);
  }
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), kMainWindowClass, &type));
  EXPECT_EQ(type.hbrBackground, nullptr);  // no brush of the system's own colour
}

TEST_F(WebView2Backend, TheCaptionFollowsTheSystemsAppTheme) {
  dark_apps_ = true;
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  auto window = window_on(*port);
  ASSERT_TRUE(window);
  // One entry: the caption gets its theme when the window is made, before any message about
  // settings.
  EXPECT_EQ(captions_, (Log{"dark"}));
  const HWND frame = objects_.parent;
  dark_apps_ = false;
  // Other settings leave the caption alone.
  SendMessageW(frame, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
  // Some changes of settings come with no name, so lparam is null here and must be checked before
  // it is read as text.
  SendMessageW(frame, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  EXPECT_EQ(captions_, (Log{"dark"}));
  SendMessageW(frame, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_EQ(captions_, (Log{"dark", "light"}));
  dark_apps_ = true;
  SendMessageW(frame, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_EQ(captions_, (Log{"dark", "light", "dark"}));
  // Parentheses, not braces, give three copies of the handle: each of the three calls was for this
  // window.
  EXPECT_EQ(caption_windows_, std::vector<HWND>(3, frame));
}

TEST(CaptionTheme, DarkExactlyWhenAppsUseNoLightTheme) {
  // No setting counts as light, and so does a value other than zero; 2 is there to show that the
  // test is for zero and not for one.
  EXPECT_FALSE(apps_use_dark(std::nullopt));
  EXPECT_TRUE(apps_use_dark(0));
  EXPECT_FALSE(apps_use_dark(1));
  EXPECT_FALSE(apps_use_dark(2));
  EXPECT_TRUE(names_colour_set(reinterpret_cast<LPARAM>(L"ImmersiveColorSet")));
  // The name must match as a whole; a longer one that starts with it doesn't count.
  EXPECT_FALSE(names_colour_set(reinterpret_cast<LPARAM>(L"ImmersiveColorSetX")));
  EXPECT_FALSE(names_colour_set(0));
}

// The user's setting as the system keeps it, in this test's own Wine prefix.
TEST(CaptionTheme, TheSystemsSettingIsReadFromTheUsersPersonalization) {
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE,
                            nullptr, &opened, nullptr),
            ERROR_SUCCESS);
  // The user's own value is kept before the test writes to the same place; had stays false when
  // there was none.
  DWORD kept = 0, size = sizeof kept;
  const bool had = RegQueryValueExW(opened, L"AppsUseLightTheme", nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(&kept), &size) == ERROR_SUCCESS;
  // Taken once, before the value changes, so the checks below pass only if apps_use_dark() reads
  // the registry at each call.
  const CaptionTheme system = system_caption_theme();
  for (DWORD light : {DWORD{0}, DWORD{1}}) {
    ASSERT_EQ(RegSetValueExW(opened, L"AppsUseLightTheme", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&light), sizeof light),
              ERROR_SUCCESS);
    EXPECT_EQ(system.apps_use_dark(), light == 0) << light;
  }
  RegDeleteValueW(opened, L"AppsUseLightTheme");
  // With the value deleted the answer is light, as for std::nullopt in the test above.
  EXPECT_FALSE(system.apps_use_dark());
  // Put back only if there was a value; otherwise the deletion above has already restored the
  // former state.
  if (had)
    RegSetValueExW(opened, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kept),
                   sizeof kept);
  RegCloseKey(opened);
}

TEST(WindowGeometry, TheWindowKeepsItsSizeWhereItFitsElseTheWorkAreasCentred) {
  const RECT work{0, 0, 1366, 728};  // 1366 by 768 with the taskbar below
  const Size minimum{376, 559};
  struct Case {
    const char* what;
    RECT placed, work, expected;
  };
  // Moved in: 400 + 1096 passes 1366, so left becomes 1366 - 1096 = 270, and top 728 - 699 = 29.
  // Too tall: the height becomes 728 and the spare width is halved, (1366 - 1096) / 2 = 135.
  // Beside another monitor the area's own corner is added: 1366 + (1280 - 1096) / 2 = 1366 + 92.
  // Where 320 by 500 can't hold the minimum, the window keeps 376 by 559 from the top left corner,
  // so its caption stays in reach.
  const Case cases[] = {
      {"fits: where the system put it",
       {26, 26, 26 + 1096, 26 + 699},
       work,
       {26, 26, 26 + 1096, 26 + 699}},
      {"fits, but stands out: moved in",
       {400, 100, 400 + 1096, 100 + 699},
       work,
       {270, 29, 1366, 728}},
      {"too tall: as tall as the work area, centred",
       {26, 26, 26 + 1096, 26 + 799},
       work,
       {135, 0, 135 + 1096, 728}},
      {"too wide and tall", {0, 0, 1636, 1180}, work, {0, 0, 1366, 728}},
      {"a work area beside another monitor's",
       {1400, 30, 1400 + 1096, 30 + 799},
       {1366, 40, 1366 + 1280, 40 + 720},
       {1366 + 92, 40, 1366 + 92 + 1096, 40 + 720}},
      {"smaller than the minimum: the minimum, caption inside",
       {0, 0, 1096, 799},
       {0, 0, 320, 500},
       {0, 0, 376, 559}},
  };
  for (const Case& c : cases) {
    const RECT fitted = fit_to_work_area(c.placed, minimum, c.work);
    EXPECT_EQ(fitted.left, c.expected.left) << c.what;
    EXPECT_EQ(fitted.top, c.expected.top) << c.what;
    EXPECT_EQ(fitted.right, c.expected.right) << c.what;
    EXPECT_EQ(fitted.bottom, c.expected.bottom) << c.what;
  }
}

Size icon_image_size(HICON icon) {
  ICONINFO info{};
  // A missing icon gives a size of zero by zero, which fails the comparisons instead of stopping
  // the run.
  if (icon == nullptr || !GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  // An icon without a colour bitmap has both its masks stacked in one bitmap, so its height is
  // twice the icon's; the return below halves it.
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  // GetIconInfo makes new bitmaps that the caller has to delete. The handles are afterwards
  // compared with null and not used again.
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return {bitmap.bmWidth, info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2};
}

Size icon_size(HWND window, WPARAM which) {
  // The handle still belongs to the window, so it is measured here and not destroyed.
  return icon_image_size(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0)));
}

// The program's own multi-size icon resource, read from orvan-shell.exe
// (ORVAN_SHELL_PROGRAM): each size at each DPI, and the PNG image where a
// module has no icon resource.
TEST(WindowIcons, EachSizeAtEachDpiFromTheProgramsIconResource) {
  wchar_t unix_path[MAX_PATH] = {};
  ASSERT_NE(GetEnvironmentVariableW(L"ORVAN_SHELL_PROGRAM", unix_path, MAX_PATH), 0u);
  // The variable holds a Unix path, and Wine shows the root of that file system as drive Z:.
  const std::wstring path = std::wstring(L"Z:") + unix_path;
  // Loaded as data: the program's resources can be read, while none of its code runs.
  const HMODULE program = LoadLibraryExW(path.c_str(), nullptr,
                                         LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr) << narrow(path);
  std::string_view png;
  for (const EmbeddedFile& file : orvan::icon_files())
    if (file.name == "128x128.png") png = file.bytes;
  const HMODULE no_icons = GetModuleHandleW(nullptr);  // a test program: no resources
  // The second module must really lack an icon resource, or the PNG way would go untested.
  ASSERT_EQ(FindResourceW(no_icons, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
  struct Case {
    UINT dpi;
    int big, small;
  };
  // The sizes at 96 DPI times dpi / 96: at 120 DPI, 32 becomes 40 and 16 becomes 20.
  const Case cases[] = {{96, 32, 16}, {120, 40, 20}, {144, 48, 24}, {192, 64, 32}};
  for (const Case& c : cases) {
    for (const HMODULE module : {program, no_icons}) {
      const HICON big = window_icon(module, png, IconSize::big, c.dpi);
      const HICON small = window_icon(module, png, IconSize::small, c.dpi);
      EXPECT_EQ(icon_image_size(big).width, c.big) << c.dpi;
      EXPECT_EQ(icon_image_size(big).height, c.big) << c.dpi;
      EXPECT_EQ(icon_image_size(small).width, c.small) << c.dpi;
      EXPECT_EQ(icon_image_size(small).height, c.small) << c.dpi;
      // The caller owns the icons that window_icon() makes, unlike those asked of a window with
      // WM_GETICON.
      DestroyIcon(big);
      DestroyIcon(small);
    }
  }
  // With neither a resource nor an image there is nothing to draw, and the result is null.
  EXPECT_EQ(window_icon(no_icons, {}, IconSize::big, 96), nullptr);
  FreeLibrary(program);
}

TEST_F(WebView2Backend, TheTitleBarIconsHaveTheSizesOfTheWindowsDpi) {
  auto port = started_port();
  ASSERT_TRUE(start_status_) << start_status_.error();
  // This program has no icon resource: the icons come from the PNG image.
  std::string_view png;
  for (const EmbeddedFile& file : orvan::icon_files())
    if (file.name == "128x128.png") png = file.bytes;
  // An empty image would mean a window without an icon, so a file missing from the list has to be
  // noticed here.
  ASSERT_FALSE(png.empty());
  auto window = window_on(*port, png);
  ASSERT_TRUE(window);
  const UINT dpi = GetDpiForWindow(objects_.parent);
  ASSERT_EQ(dpi, shape_at_test_dpi().dpi);
  const Size big = icon_size(objects_.parent, ICON_BIG);
  const Size small = icon_size(objects_.parent, ICON_SMALL);
  EXPECT_EQ(big.width, GetSystemMetricsForDpi(SM_CXICON, dpi));
  EXPECT_EQ(big.height, GetSystemMetricsForDpi(SM_CYICON, dpi));
  EXPECT_EQ(small.width, GetSystemMetricsForDpi(SM_CXSMICON, dpi));
  EXPECT_EQ(small.height, GetSystemMetricsForDpi(SM_CYSMICON, dpi));
  // Two different sizes, both below the image's 128 pixels, show that the icons were scaled for
  // their places and the image wasn't used as it is.
  EXPECT_LT(small.width, big.width);
  EXPECT_LT(big.width, 128);
}

class MessageQueueTest : public testing::Test {
 protected:
  // The queue is made on the thread that runs the test, whose messages pump() dispatches; the
  // tasks therefore run inside pump().
  void SetUp() override {
    auto queue = MessageQueue::create();
    ASSERT_TRUE(queue) << queue.error();
    queue_ = *queue;
  }
  std::shared_ptr<MessageQueue> queue_;
};

TEST_F(MessageQueueTest, TasksRunInOrderNeverInlineAndFromAnyThread) {
  Log ran;
  queue_->post([&] { ran.emplace_back("first"); });
  // Posted second but expected last, since its 30 ms count from here while the plain tasks are
  // already waiting.
  queue_->post_after(30ms, [&] { ran.emplace_back("timed"); });
  queue_->post([&] { ran.emplace_back("second"); });
  std::thread other([&] { queue_->post([&] { ran.emplace_back("from another thread"); }); });
  // Joining before pumping fixes the order: the other thread's task is queued after "second". That
  // thread merely posts; the log itself is written on this one.
  other.join();
  EXPECT_TRUE(ran.empty());  // nothing inline
  ASSERT_TRUE(pump([&] { return ran.size() == 4; }));
  EXPECT_EQ(ran, (Log{"first", "second", "from another thread", "timed"}));
}

TEST_F(MessageQueueTest, ATaskThatThrowsIsDroppedAndTheLoopGoesOn) {
  bool after = false;
  queue_->post([] { throw std::runtime_error("broken task"); });
  // Throws an int, so a handler for std::exception alone wouldn't do. This also covers the timed
  // way, where the task above covers the plain one.
  queue_->post_after(1ms, [] { throw 7; });
  // Later than the 1 ms task, so it can run only if the loop has survived both throws.
  queue_->post_after(20ms, [&] { after = true; });
  EXPECT_TRUE(pump([&] { return after; }));
}

}  // namespace
}  // namespace orvan::shell::webview2::stand_in
