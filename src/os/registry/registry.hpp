#pragma once
// Read-only access to the current user's registry, shaped like the Advapi32
// calls the probes make (RegOpenKeyExW, RegEnumKeyExW, RegQueryValueExW) so a
// Windows backend stays a thin wrapper and every quirk of those calls (sizes in
// bytes, data without a NUL, names that aren't valid UTF-16) can be expressed.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

namespace orvan::os {

// Win32 error codes, as the registry calls return them.
using RegError = std::uint32_t;
inline constexpr RegError kErrorSuccess = 0;
inline constexpr RegError kErrorFileNotFound = 2;
inline constexpr RegError kErrorAccessDenied = 5;
inline constexpr RegError kErrorMoreData = 234;
inline constexpr RegError kErrorNoMoreItems = 259;

template <class T>
using RegResult = std::expected<T, RegError>;

// Value types.
using RegType = std::uint32_t;
inline constexpr RegType kRegNone = 0;
inline constexpr RegType kRegSz = 1;
inline constexpr RegType kRegExpandSz = 2;
inline constexpr RegType kRegBinary = 3;
inline constexpr RegType kRegDword = 4;
inline constexpr RegType kRegMultiSz = 7;
inline constexpr RegType kRegQword = 11;

// Access masks.
using RegAccess = std::uint32_t;
inline constexpr RegAccess kKeyRead = 0x20019;

struct RegValueInfo {
  RegType type = kRegNone;
  std::uint32_t size = 0;  // in bytes
  friend bool operator==(const RegValueInfo&, const RegValueInfo&) = default;
};

// An open key. Destroying it closes it.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  // RegOpenKeyExW relative to this key; an empty name opens this key again.
  virtual RegResult<std::unique_ptr<RegistryKey>> open_subkey(std::u16string_view name,
                                                              RegAccess access) const = 0;

  // RegEnumKeyExW: the index-th subkey name into `name` (its size is the length
  // passed, in UTF-16 units, room for the terminating NUL included). Returns the
  // units written without the NUL; kErrorNoMoreItems past the end,
  // kErrorMoreData when the name doesn't fit.
  virtual RegResult<std::size_t> enum_subkey(std::uint32_t index,
                                             std::span<char16_t> name) const = 0;

  // RegQueryValueExW without a buffer: the value's type and size in bytes.
  virtual RegResult<RegValueInfo> query_value(std::u16string_view name) const = 0;

  // RegQueryValueExW with a buffer of data.size() bytes: the type and the bytes
  // written; kErrorMoreData when the data doesn't fit.
  virtual RegResult<RegValueInfo> query_value(std::u16string_view name,
                                              std::span<std::byte> data) const = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // RegOpenKeyExW under HKEY_CURRENT_USER.
  virtual RegResult<std::unique_ptr<RegistryKey>> open_current_user(std::u16string_view path,
                                                                    RegAccess access) const = 0;
};

// This machine's registry (on Linux the stand-in read from the profile's NTUSER.reg).
const Registry& system_registry();

}  // namespace orvan::os
