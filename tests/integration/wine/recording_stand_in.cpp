// A recording stand-in for what the program under test starts: copied beside
// it as explorer.exe and rundll32.exe, and served as the installers. Each run
// appends to the file named by ORVAN_RECORD its own full path, the number of
// its arguments and each argument (as the C runtime splits the command line),
// one line each in UTF-8, and ends.
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct HandleClose {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleClose>;

struct ArgumentsFree {
  void operator()(wchar_t** block) const noexcept { LocalFree(block); }
};

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring own_path() {
  std::vector<wchar_t> buffer(32768);
  const DWORD length =
      GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::wstring(buffer.data(), length < buffer.size() ? length : 0);
}

// The record of this run: path, argument count, arguments.
std::string record() {
  int count = 0;
  const std::unique_ptr<wchar_t*, ArgumentsFree> arguments(
      CommandLineToArgvW(GetCommandLineW(), &count));
  std::string text = utf8(own_path()) + "\n";
  const int given = arguments && count > 0 ? count - 1 : 0;
  text += std::to_string(given) + "\n";
  for (int i = 1; i <= given; ++i) text += utf8(arguments.get()[i]) + "\n";
  return text;
}

}  // namespace

int main() {
  std::vector<wchar_t> target(32768);
  const DWORD length =
      GetEnvironmentVariableW(L"ORVAN_RECORD", target.data(), static_cast<DWORD>(target.size()));
  if (length == 0 || length >= target.size()) return 3;
  // Appending in one write keeps the records of two runs at once apart.
  const HANDLE opened =
      CreateFileW(target.data(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return 2;
  const OwnedHandle file(opened);
  const std::string text = record();
  DWORD written = 0;
  if (!WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
      written != text.size())
    return 1;
  return 0;
}
