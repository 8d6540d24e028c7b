// A stand-in installer for the process tests: it leaves "<its own path>.ran"
// behind and ends, three seconds later when its name holds "linger".
#include <windows.h>

#include <string>
#include <vector>

int main() {
  std::vector<wchar_t> own(32768);
  const DWORD length = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
  if (length == 0 || length >= own.size()) return 1;
  const std::wstring marker = std::wstring(own.data(), length) + L".ran";
  const HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  CloseHandle(file);
  if (marker.find(L"linger") != std::wstring::npos) Sleep(3000);
  return 0;
}
