// Starts the window host (argument 1) under this Wine server and reads its
// window back with Win32 calls, as another program sees it: the title, the
// inner size at the display's DPI (argument 2, 96 unless given), resizable,
// and never smaller than the minimum. With "fit" (argument 3) the screen is too small for the
// window: it has the work area's height, keeps its width, and is centred there. Then closes it and
// expects the host to end with status 0.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

int failures = 0;

void check(bool holds, const char* what, long seen) {
  std::printf("%s %s (%ld)\n", holds ? "ok:" : "FAILED:", what, seen);
  if (!holds) ++failures;
}

SIZE client_size(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right - client.left, client.bottom - client.top};
}

HWND wait_for_window() {
  for (int tries = 0; tries < 600; ++tries) {
    if (HWND window = FindWindowW(L"OrvanShellWindow", nullptr); window && IsWindowVisible(window))
      return window;
    Sleep(50);
  }
  return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: window_reader HOST.exe [DPI [fit]]\n");
    return 2;
  }
  const int dpi = argc > 2 ? _wtoi(argv[2]) : 96;
  const bool fit = argc > 3 && std::wstring(argv[3]) == L"fit";
  const auto at_dpi = [dpi](int logical) { return MulDiv(logical, dpi, 96); };
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION host{};
  if (!CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &host)) {
    std::fprintf(stderr, "the window host can't be started (error %lu)\n", GetLastError());
    return 1;
  }
  CloseHandle(host.hThread);
  const HWND window = wait_for_window();
  if (window == nullptr) {
    std::fprintf(stderr, "the host showed no window\n");
    TerminateProcess(host.hProcess, 1);
    return 1;
  }
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  check(std::wstring(title) == L"Orvan Shell", "titled \"Orvan Shell\"", 0);
  check(static_cast<int>(GetDpiForWindow(window)) == dpi, "at the display's DPI",
        static_cast<long>(GetDpiForWindow(window)));
  SIZE inner = client_size(window);
  check(inner.cx == at_dpi(1080), "inner width 1080 logical pixels", inner.cx);
  if (!fit) {
    check(inner.cy == at_dpi(760), "inner height 760 logical pixels", inner.cy);
  } else {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    RECT outer{};
    GetWindowRect(window, &outer);
    check(inner.cy < at_dpi(760) && inner.cy >= at_dpi(520),
          "inner height below 760 logical pixels, not under the minimum", inner.cy);
    check(outer.top == work.top && outer.bottom == work.bottom, "as tall as the work area",
          outer.bottom - outer.top);
    check(outer.left >= work.left && outer.right <= work.right, "inside the work area", outer.left);
    const long left = outer.left - work.left, right = work.right - outer.right;
    check(left - right <= 1 && right - left <= 1, "centred in the work area", left - right);
  }
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  check((style & WS_THICKFRAME) != 0 && (style & WS_MAXIMIZEBOX) != 0, "resizable",
        static_cast<long>(style));

  SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  inner = client_size(window);
  check(inner.cx == at_dpi(360), "inner width kept at the minimum 360 logical pixels", inner.cx);
  check(inner.cy == at_dpi(520), "inner height kept at the minimum 520 logical pixels", inner.cy);
  SetWindowPos(window, nullptr, 0, 0, at_dpi(1200), at_dpi(900), SWP_NOMOVE | SWP_NOZORDER);
  inner = client_size(window);
  // A screen too low for the window holds no taller one.
  check(inner.cx > at_dpi(1080) && (fit || inner.cy > at_dpi(760)), "larger when made larger",
        inner.cx);

  PostMessageW(window, WM_CLOSE, 0, 0);
  DWORD status = 1;
  const bool ended = WaitForSingleObject(host.hProcess, 20000) == WAIT_OBJECT_0;
  GetExitCodeProcess(host.hProcess, &status);
  check(ended && status == 0, "closing the window ends the host with status 0",
        static_cast<long>(status));
  if (!ended) TerminateProcess(host.hProcess, 1);
  CloseHandle(host.hProcess);
  return failures == 0 ? 0 : 1;
}
