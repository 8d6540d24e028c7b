#include "os/registry/reg_file_registry.hpp"

#include <new>

#include "os/files/path_join.hpp"
#include "os/registry/reg_file.hpp"

namespace orvan::os {

RegResult<std::unique_ptr<RegistryKey>> ProfileRegFileRegistry::open_current_user(
    std::u16string_view path, RegAccess access) const {
  auto hive = std::make_shared<RegKeyNode>();
  if (const auto profile = environment_.variable("USERPROFILE")) {
    const auto file = path_from_utf8(join_path(*profile, "NTUSER.reg"));
    try {
      if (const auto bytes = files_.read_regular_file(file, kMaxProfileRegFileBytes))
        if (auto parsed = parse_reg_file(*bytes)) *hive = std::move(*parsed);
    } catch (const std::bad_alloc&) {
      // A profile that memory can't hold reads as an empty hive, as a malformed one does.
    }
  }
  return tree_registry(std::move(hive))->open_current_user(path, access);
}

}  // namespace orvan::os
