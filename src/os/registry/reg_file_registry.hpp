#pragma once
// The registry stand-in for machines without one: HKEY_CURRENT_USER is the
// NTUSER.reg file (a registry export) in the folder USERPROFILE names, read
// afresh each time a key is opened from the top, so edits show at once.
// No USERPROFILE, no file, a file that isn't an export, anything but a regular
// file of at most kMaxProfileRegFileBytes (a FIFO, a device, a link to one), or
// memory running out while it is read: the user's hive is empty.
#include <cstddef>
#include <memory>

#include "os/environment.hpp"
#include "os/files/files.hpp"
#include "os/registry/registry.hpp"

namespace orvan::os {

// Far above any real user profile's export.
inline constexpr std::size_t kMaxProfileRegFileBytes = std::size_t{64} * 1024 * 1024;

class ProfileRegFileRegistry final : public Registry {
 public:
  ProfileRegFileRegistry(const Environment& environment, const FileSystem& files)
      : environment_(environment), files_(files) {}

  RegResult<std::unique_ptr<RegistryKey>> open_current_user(std::u16string_view path,
                                                            RegAccess access) const override;

 private:
  const Environment& environment_;
  const FileSystem& files_;
};

}  // namespace orvan::os
