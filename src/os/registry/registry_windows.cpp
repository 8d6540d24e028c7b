// The real registry through Advapi32. Each call is the Win32 call the seam is
// shaped after, with its arguments passed through; every key is closed by its owner.
#include "os/registry/registry.hpp"

#include <windows.h>

#include <string>

#include "os/win32_owned.hpp"
#include "os/win32_text.hpp"

namespace orvan::os {
namespace {

using OwnedKey = Win32Owned<HKEY, RegCloseKey>;

RegResult<OwnedKey> open_key(HKEY parent, std::u16string_view path, RegAccess access) {
  HKEY opened = nullptr;
  // A view needn't end in a NUL, which RegOpenKeyExW requires, so the path goes through a string
  // of its own.
  const std::wstring name = wide(path);
  const LSTATUS status = RegOpenKeyExW(parent, name.c_str(), 0, access, &opened);
  // The registry calls return their error code directly rather than through GetLastError, so it
  // can be passed on as it is.
  if (status != ERROR_SUCCESS) return std::unexpected(static_cast<RegError>(status));
  return OwnedKey(opened);
}

class Win32Key final : public RegistryKey {
 public:
  explicit Win32Key(OwnedKey key) : key_(std::move(key)) {}

  RegResult<std::unique_ptr<RegistryKey>> open_subkey(std::u16string_view name,
                                                      RegAccess access) const override {
    // The parent handle is needed only during the call; the new key has its own handle and may
    // outlive this one.
    auto key = open_key(key_.get(), name, access);
    if (!key) return std::unexpected(key.error());
    return std::make_unique<Win32Key>(std::move(*key));
  }

  RegResult<std::size_t> enum_subkey(std::uint32_t index, std::span<char16_t> name) const override {
    // Goes in as the buffer's capacity with room for the NUL and comes back as the length without
    // it: 256 in, 5 out for "Fonts". The cast of the buffer relies on wchar_t being 16 bits wide
    // on Windows.
    auto length = static_cast<DWORD>(name.size());
    const LSTATUS status = RegEnumKeyExW(key_.get(), index, reinterpret_cast<wchar_t*>(name.data()),
                                         &length, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return std::unexpected(static_cast<RegError>(status));
    return length;
  }

  RegResult<RegValueInfo> query_value(std::u16string_view name) const override {
    // With a null buffer the call succeeds and reports the size needed, where a real but small
    // buffer gives ERROR_MORE_DATA.
    return query(name, nullptr, 0);
  }

  RegResult<RegValueInfo> query_value(std::u16string_view name,
                                      std::span<std::byte> data) const override {
    return query(name, reinterpret_cast<BYTE*>(data.data()), data.size());
  }

 private:
  RegResult<RegValueInfo> query(std::u16string_view name, BYTE* data, std::size_t capacity) const {
    const std::wstring value_name = wide(name);
    DWORD type = REG_NONE;
    // Capacity on the way in, size of the data on the way out. It is passed on only on success, so
    // after kErrorMoreData a caller has to ask for the size with the overload that takes no
    // buffer.
    auto size = static_cast<DWORD>(capacity);
    const LSTATUS status =
        RegQueryValueExW(key_.get(), value_name.c_str(), nullptr, &type, data, &size);
    if (status != ERROR_SUCCESS) return std::unexpected(static_cast<RegError>(status));
    return RegValueInfo{.type = type, .size = size};
  }

  OwnedKey key_;
};

class Win32Registry final : public Registry {
 public:
  RegResult<std::unique_ptr<RegistryKey>> open_current_user(std::u16string_view path,
                                                            RegAccess access) const override {
    // HKEY_CURRENT_USER is a predefined handle. It is only passed as the parent and never put in
    // an OwnedKey, so nothing here closes it.
    auto key = open_key(HKEY_CURRENT_USER, path, access);
    if (!key) return std::unexpected(key.error());
    return std::make_unique<Win32Key>(std::move(*key));
  }
};

}  // namespace

const Registry& system_registry() {
  // Created on the first call; it has no state of its own, so callers can share it.
  static const Win32Registry registry;
  return registry;
}

}  // namespace orvan::os
