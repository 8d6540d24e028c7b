// Drives an installer's pages the way a user who accepts every default
// would, except that it clears check boxes (the Finish page's "Start ..."):
// it finds the visible dialogs whose title starts with the given text, notes
// each new page's texts in the log, and presses the button with id 1 (Next,
// Install, Finish, or a message box's OK) once the page has stayed the same
// for one round; on a page without one (a Yes/No question) it presses the
// button with the id ANSWER, if given. It ends with 0 once it has pressed
// something and no such window is left, or with 1 when the time is up.
//   installer_page_driver.exe TITLE_PREFIX LOG_FILE SECONDS [ANSWER]
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Control {
  HWND window;
  std::wstring class_name;
  std::wstring text;
  int id;
  bool visible;
  bool enabled;
};

std::wstring text_of(HWND window) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return buffer;
}

std::wstring class_of(HWND window) {
  wchar_t buffer[256] = {};
  GetClassNameW(window, buffer, 256);
  return buffer;
}

BOOL CALLBACK add_control(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<Control>*>(list)->push_back(
      Control{window, class_of(window), text_of(window), GetDlgCtrlID(window),
              IsWindowVisible(window) != FALSE, IsWindowEnabled(window) != FALSE});
  return TRUE;
}

struct Search {
  std::wstring prefix;
  std::vector<HWND> found;
};

BOOL CALLBACK add_dialog(HWND window, LPARAM search_pointer) {
  auto* search = reinterpret_cast<Search*>(search_pointer);
  if (IsWindowVisible(window) && class_of(window) == L"#32770" &&
      text_of(window).starts_with(search->prefix)) {
    search->found.push_back(window);
  }
  return TRUE;
}

std::string utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

bool is_checkbox(const Control& control) {
  if (control.class_name != L"Button") return false;
  LONG type = GetWindowLongW(control.window, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4 && argc != 5) {
    std::fputs("usage: installer_page_driver.exe TITLE_PREFIX LOG_FILE SECONDS [ANSWER]\n", stderr);
    return 2;
  }
  FILE* log = _wfopen(argv[2], L"ab");
  if (log == nullptr) return 2;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(_wtoi(argv[3])) * 1000;
  const int answer = argc == 5 ? _wtoi(argv[4]) : IDOK;
  std::wstring last_page;
  std::wstring pressed_page;  // pressed once: not again until the page changes
  bool pressed = false;
  int rounds_without_window = 0;
  while (GetTickCount64() < deadline) {
    Search search{argv[1], {}};
    EnumWindows(add_dialog, reinterpret_cast<LPARAM>(&search));
    if (search.found.empty()) {
      // The installer ends a moment after its last page closes.
      if (pressed && ++rounds_without_window >= 10) {
        std::fclose(log);
        return 0;
      }
      Sleep(300);
      continue;
    }
    rounds_without_window = 0;
    HWND dialog = search.found.front();
    std::vector<Control> controls;
    EnumChildWindows(dialog, add_control, reinterpret_cast<LPARAM>(&controls));
    std::wstring page = L"window: " + text_of(dialog) + L"\n";
    for (const Control& control : controls) {
      if (control.visible && !control.text.empty()) page += L"  " + control.text + L"\n";
    }
    if (page != last_page || page == pressed_page) {
      // A new page (or one still changing): note it, press nothing yet.
      if (page != last_page && page != pressed_page) {
        std::string bytes = utf8(page);
        std::fwrite(bytes.data(), 1, bytes.size(), log);
        std::fflush(log);
      }
      last_page = page;
      Sleep(300);
      continue;
    }
    for (const Control& control : controls) {
      if (control.visible && is_checkbox(control) &&
          SendMessageW(control.window, BM_GETCHECK, 0, 0) == BST_CHECKED) {
        SendMessageW(control.window, BM_CLICK, 0, 0);
        std::string bytes = utf8(L"  cleared: " + control.text + L"\n");
        std::fwrite(bytes.data(), 1, bytes.size(), log);
      }
    }
    bool has_ok = false;
    for (const Control& control : controls)
      has_ok = has_ok || (control.id == IDOK && control.class_name == L"Button");
    const int press = has_ok ? IDOK : answer;
    for (const Control& control : controls) {
      if (control.id == press && control.class_name == L"Button" && control.visible &&
          control.enabled) {
        std::string bytes = utf8(L"  pressed: " + control.text + L"\n");
        std::fwrite(bytes.data(), 1, bytes.size(), log);
        std::fflush(log);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control.window));
        pressed = true;
        pressed_page = page;
        break;
      }
    }
    Sleep(300);
  }
  std::fputs("timed out\n", log);
  std::fclose(log);
  return 1;
}
