// A started program that tells whether it inherited a handle: given a handle
// value and a file to write, it reads through that value from the start of
// the file it names and writes "inherited: " and what it read, or
// "not inherited" when the value reads nothing.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 1;
  const auto value = static_cast<std::uintptr_t>(std::wcstoull(argv[1], nullptr, 10));
  // NOLINTNEXTLINE(performance-no-int-to-ptr) the handle value the test names
  const auto probed = reinterpret_cast<HANDLE>(value);
  std::string answer = "not inherited";
  char bytes[64];
  DWORD got = 0;
  LARGE_INTEGER start{};
  if (SetFilePointerEx(probed, start, nullptr, FILE_BEGIN) &&
      ReadFile(probed, bytes, sizeof bytes, &got, nullptr) && got > 0)
    answer = "inherited: " + std::string(bytes, got);
  const HANDLE out = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 2;
  DWORD put = 0;
  WriteFile(out, answer.data(), static_cast<DWORD>(answer.size()), &put, nullptr);
  CloseHandle(out);
  return 0;
}
