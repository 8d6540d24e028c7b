/*
 * Builds real registry keys with the Win32 calls and reads them back through system_registry(), so
 * what the backend returns is checked against what Windows stored. A fixture makes one key per
 * process before a test and deletes its whole tree afterwards. Tests add children and values with
 * create and set_value, then open the root through the backend and compare lengths, types, sizes
 * and error codes. Writing has to come first, because the backend's keys are opened with kKeyRead.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "os/registry/registry.hpp"

namespace orvan::os {
namespace {

// A key of this test's own under HKEY_CURRENT_USER, written with the Win32
// calls directly and removed afterwards; the backend only ever reads it.
class Win32Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // keys.
    path_ = u"Software\\OrvanShellTest-" + to_u16(std::to_string(GetCurrentProcessId()));
    // Clears what a process with the same id may have left behind. The result is ignored because
    // normally there is nothing to delete.
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(path_).c_str());
    create(u"");
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, wide(path_).c_str()); }

  static std::u16string to_u16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }
  // Copies unit by unit, which is exact on Windows because wchar_t and char16_t are both 16 bits
  // wide there.
  static std::wstring wide(std::u16string_view text) { return {text.begin(), text.end()}; }

  HKEY create(std::u16string_view relative) {
    std::u16string full = path_;
    if (!relative.empty()) full += u"\\" + std::u16string(relative);
    HKEY key = nullptr;
    // RegCreateKeyExW opens a key that already exists, so set_value can use create for old and new
    // keys alike. This is an EXPECT because googletest's ASSERT macros can't be used in a function
    // that returns a value.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(full).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }

  // The size is in bytes, and for strings it includes the NUL, hence the sizeof at the calls.
  void set_value(std::u16string_view relative, std::u16string_view name, DWORD type,
                 const void* data, DWORD size) {
    HKEY key = create(relative);
    EXPECT_EQ(
        RegSetValueExW(key, wide(name).c_str(), 0, type, static_cast<const BYTE*>(data), size),
        ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Gives null after a failed open, so callers must check the result before using it.
  std::unique_ptr<RegistryKey> open_root() {
    auto key = system_registry().open_current_user(path_, kKeyRead);
    EXPECT_TRUE(key.has_value());
    return key ? std::move(*key) : nullptr;
  }

  std::u16string path_;
};

TEST_F(Win32Registry, OpensExistingKeysAndReportsMissingOnes) {
  RegCloseKey(create(u"Child"));
  EXPECT_TRUE(system_registry().open_current_user(path_ + u"\\Child", kKeyRead).has_value());
  // Key names match whatever their letter case: "child" opens "Child".
  EXPECT_TRUE(system_registry().open_current_user(path_ + u"\\child", kKeyRead).has_value());
  auto missing = system_registry().open_current_user(path_ + u"\\Nope", kKeyRead);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), kErrorFileNotFound);

  auto root = open_root();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(root->open_subkey(u"Child", kKeyRead).has_value());
  EXPECT_TRUE(root->open_subkey(u"", kKeyRead).has_value());  // the key itself again
  EXPECT_EQ(root->open_subkey(u"Nope", kKeyRead).error(), kErrorFileNotFound);
}

TEST_F(Win32Registry, EnumeratesSubkeysByIndexUntilNoMoreItems) {
  // Created out of alphabetical order, so that the expected order can't come from the order of
  // creation.
  for (auto name : {u"Beta", u"alpha", u"Gamma"}) RegCloseKey(create(name));
  auto root = open_root();
  ASSERT_NE(root, nullptr);
  std::vector<std::u16string> names;
  std::array<char16_t, 256> buffer{};
  std::uint32_t index = 0;
  for (;; ++index) {
    auto length = root->enum_subkey(index, buffer);
    // Any error ends the loop, so an unexpected one fails the check instead of looping for ever.
    if (!length) {
      EXPECT_EQ(length.error(), kErrorNoMoreItems);
      break;
    }
    names.emplace_back(buffer.data(), *length);
  }
  // Case-insensitive order, names as first written.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"alpha", u"Beta", u"Gamma"}));

  std::array<char16_t, 5> small{};  // "alpha" and its NUL need 6 units
  auto too_small = root->enum_subkey(0, small);
  ASSERT_FALSE(too_small.has_value());
  EXPECT_EQ(too_small.error(), kErrorMoreData);
}

// (Strings stored without their NUL can't be made here: Wine's RegSetValueExW
// adds one. The probe's handling of them is tested against the in-memory tree.)
TEST_F(Win32Registry, QueriesTypeAndSizeThenData) {
  const wchar_t text[] = L"Orvan Browser";
  set_value(u"", u"DisplayName", REG_SZ, text, sizeof text);
  const wchar_t expand[] = L"%LOCALAPPDATA%\\x";
  set_value(u"", u"Where", REG_EXPAND_SZ, expand, sizeof expand);
  const DWORD number = 7;
  set_value(u"", u"Number", REG_DWORD, &number, sizeof number);

  auto root = open_root();
  ASSERT_NE(root, nullptr);
  // Without a buffer the query gives the size in bytes: "Orvan Browser" is 13 characters and a
  // NUL, so 28.
  EXPECT_EQ(root->query_value(u"DisplayName"), (RegValueInfo{kRegSz, sizeof text}));
  EXPECT_EQ(root->query_value(u"displayname"), (RegValueInfo{kRegSz, sizeof text}));
  // The size is that of the text as stored, with %LOCALAPPDATA% not expanded: 17 units, 34 bytes.
  EXPECT_EQ(root->query_value(u"Where"), (RegValueInfo{kRegExpandSz, sizeof expand}));
  EXPECT_EQ(root->query_value(u"Number"), (RegValueInfo{kRegDword, 4}));
  EXPECT_EQ(root->query_value(u"Absent").error(), kErrorFileNotFound);

  std::vector<std::byte> data(sizeof text);
  EXPECT_EQ(root->query_value(u"DisplayName", data), (RegValueInfo{kRegSz, sizeof text}));
  EXPECT_EQ(std::memcmp(data.data(), text, sizeof text), 0);

  // Four bytes can't hold the 28 of DisplayName. For an absent value the missing name is reported,
  // not the small buffer.
  std::vector<std::byte> small(4);
  EXPECT_EQ(root->query_value(u"DisplayName", small).error(), kErrorMoreData);
  EXPECT_EQ(root->query_value(u"Absent", small).error(), kErrorFileNotFound);
}

TEST_F(Win32Registry, KeysStayReadableAfterTheirParentIsClosed) {
  // The 4 bytes are "x" and its NUL, two bytes each.
  set_value(u"Child", u"V", REG_SZ, L"x", 4);
  // Declared outside the block so that it outlives root, which is destroyed where the block ends.
  std::unique_ptr<RegistryKey> child;
  {
    auto root = open_root();
    ASSERT_NE(root, nullptr);
    auto opened = root->open_subkey(u"Child", kKeyRead);
    ASSERT_TRUE(opened.has_value());
    child = std::move(*opened);
  }
  EXPECT_EQ(child->query_value(u"V"), (RegValueInfo{kRegSz, 4}));
}

}  // namespace
}  // namespace orvan::os
