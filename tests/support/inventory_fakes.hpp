#pragma once
// Temporary folders, fixture loading and in-memory stand-ins for the probes' sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/utf.hpp"
#include "os/environment.hpp"
#include "os/files/files.hpp"
#include "os/registry/registry.hpp"
#include "support/temp_folder.hpp"

namespace orvan::test {

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// UTF-16LE with a byte-order mark, as `reg export` writes; units taken as they
// are, so unpaired surrogates survive.
inline std::string utf16le_with_bom(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

inline std::u16string utf16(std::string_view utf8) {
  auto text = utf8_to_utf16(utf8);
  if (!text) throw std::invalid_argument("not UTF-8: " + std::string(utf8));
  return *text;
}

inline void replace_all(auto& text, const auto& from, const auto& to) {
  for (auto at = text.find(from); at != text.npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// A .reg fixture with every %ROOT% replaced by `root`. The placeholder sits in
// quoted strings, where a backslash has to be written twice.
inline std::string reg_fixture_with_root(std::string_view fixture, const std::string& root) {
  std::string escaped = root;
  replace_all(escaped, std::string("\\"), std::string("\\\\"));
  std::string bytes = read_bytes(std::filesystem::path(ORVAN_TEST_FIXTURES) / "registry" / fixture);
  EXPECT_FALSE(bytes.empty()) << fixture;
  if (!bytes.starts_with("\xFF\xFE")) {
    replace_all(bytes, std::string("%ROOT%"), escaped);
    return bytes;
  }
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
  replace_all(text, std::u16string(u"%ROOT%"), utf16(escaped));
  // A stray last byte of an odd-length fixture stays where it was.
  return utf16le_with_bom(text) + (bytes.size() % 2 != 0 ? bytes.substr(bytes.size() - 1) : "");
}

class FakeEnvironment final : public os::Environment {
 public:
  FakeEnvironment() = default;
  explicit FakeEnvironment(std::map<std::string, std::string, std::less<>> variables)
      : variables_(std::move(variables)) {}
  std::optional<std::string> variable(std::string_view name) const override {
    const auto found = variables_.find(name);
    if (found == variables_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, std::string, std::less<>> variables_;
};

// A registry that refuses to open subkeys of one name and counts open keys,
// forwarding everything else to another registry.
class WatchedRegistry final : public os::Registry {
 public:
  explicit WatchedRegistry(const os::Registry& inner, std::u16string refused = {})
      : inner_(inner), refused_(std::move(refused)) {}

  os::RegResult<std::unique_ptr<os::RegistryKey>> open_current_user(
      std::u16string_view path, os::RegAccess access) const override {
    accesses_.push_back(access);
    auto key = inner_.open_current_user(path, access);
    if (!key) return key;
    return wrap(std::move(*key));
  }

  int live_keys() const { return live_; }
  int most_live_keys() const { return most_live_; }
  const std::vector<os::RegAccess>& accesses() const { return accesses_; }

 private:
  class Key final : public os::RegistryKey {
   public:
    Key(const WatchedRegistry& owner, std::unique_ptr<os::RegistryKey> inner)
        : owner_(owner), inner_(std::move(inner)) {
      owner_.most_live_ = std::max(owner_.most_live_, ++owner_.live_);
    }
    ~Key() override { --owner_.live_; }

    os::RegResult<std::unique_ptr<os::RegistryKey>> open_subkey(
        std::u16string_view name, os::RegAccess access) const override {
      owner_.accesses_.push_back(access);
      if (!owner_.refused_.empty() && name == owner_.refused_)
        return std::unexpected(os::kErrorAccessDenied);
      auto key = inner_->open_subkey(name, access);
      if (!key) return key;
      return owner_.wrap(std::move(*key));
    }
    os::RegResult<std::size_t> enum_subkey(std::uint32_t index,
                                           std::span<char16_t> name) const override {
      return inner_->enum_subkey(index, name);
    }
    os::RegResult<os::RegValueInfo> query_value(std::u16string_view name) const override {
      return inner_->query_value(name);
    }
    os::RegResult<os::RegValueInfo> query_value(std::u16string_view name,
                                                std::span<std::byte> data) const override {
      return inner_->query_value(name, data);
    }

   private:
    const WatchedRegistry& owner_;
    std::unique_ptr<os::RegistryKey> inner_;
  };

  std::unique_ptr<os::RegistryKey> wrap(std::unique_ptr<os::RegistryKey> key) const {
    return std::make_unique<Key>(*this, std::move(key));
  }

  const os::Registry& inner_;
  std::u16string refused_;
  mutable int live_ = 0;
  mutable int most_live_ = 0;
  mutable std::vector<os::RegAccess> accesses_;
};

// A file system where exactly the listed paths are regular files and nothing
// is a folder, and which remembers which files it was asked about.
class ListedFiles final : public os::FileSystem {
 public:
  ListedFiles() = default;
  ListedFiles(std::initializer_list<std::string> names) {
    for (const std::string& name : names) files_[name] = "";
  }
  bool is_regular_file(const std::filesystem::path& path) const override {
    asked_.push_back(path.string());
    return files_.contains(path.string());
  }
  bool is_directory(const std::filesystem::path&) const override { return false; }
  std::optional<std::string> read_file(const std::filesystem::path& path) const override {
    const auto found = files_.find(path.string());
    if (found == files_.end()) return std::nullopt;
    return found->second;
  }
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  std::map<std::string, std::string> files_;
  mutable std::vector<std::string> asked_;
};

// A symbolic link at `link` to `target`; false when this system can't make
// one at all (Wine has no symbolic links), so a test of following links can
// say it was skipped rather than pass or fail on nothing.
inline bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code error;
  std::filesystem::create_symlink(target, link, error);
  if (error == std::errc::function_not_supported || error == std::errc::operation_not_supported)
    return false;
  if (error) throw std::filesystem::filesystem_error("cannot create symlink", target, link, error);
  return true;
}

}  // namespace orvan::test
