#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

#include "os/environment.hpp"

namespace orvan::os {
namespace {

// The environment as Windows keeps it: UTF-16, read without the ANSI code page.
struct EnvironmentCase {
  std::string name;
  std::optional<std::wstring> set;  // nothing: the variable is removed
  std::optional<std::string> read;
};

class Win32Environment : public ::testing::TestWithParam<EnvironmentCase> {
 protected:
  // A variable of this test's own, so nothing else in the process reads it.
  static constexpr wchar_t kName[] = L"ORVAN_WINDOWS_TEST_VARIABLE";
  void TearDown() override { SetEnvironmentVariableW(kName, nullptr); }
};

TEST_P(Win32Environment, ReadsUtf16AsUtf8) {
  const EnvironmentCase& c = GetParam();
  ASSERT_TRUE(SetEnvironmentVariableW(kName, c.set ? c.set->c_str() : nullptr) || !c.set);
  EXPECT_EQ(system_environment().variable("ORVAN_WINDOWS_TEST_VARIABLE"), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Win32Environment,
    ::testing::Values(EnvironmentCase{"Ascii", L"plain", "plain"},
                      EnvironmentCase{"NonAscii", L"ok \u00e9 \u4e2d", "ok \xC3\xA9 \xE4\xB8\xAD"},
                      EnvironmentCase{"OutsideTheBmp", L"\U0001F600", "\xF0\x9F\x98\x80"},
                      EnvironmentCase{"UnpairedSurrogate", std::wstring(L"bad ") + wchar_t(0xD800),
                                      std::nullopt},
                      EnvironmentCase{"Empty", L"", ""},
                      EnvironmentCase{"Unset", std::nullopt, std::nullopt},
        // Longer than the first buffer the backend tries.
                      EnvironmentCase{"Long", std::wstring(5000, L'x'), std::string(5000, 'x')}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; });

TEST(Win32EnvironmentNames, NamesAreCaseInsensitiveAndBadNamesReadNothing) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"ORVAN_WINDOWS_CASE", L"v"));
  EXPECT_EQ(system_environment().variable("orvan_windows_case"), "v");
  EXPECT_EQ(system_environment().variable(std::string_view("ORVAN_WINDOWS_CASE\0X", 20)),
            std::nullopt);
  EXPECT_EQ(system_environment().variable("\xC3"), std::nullopt);  // not UTF-8
  EXPECT_EQ(system_environment().variable(""), std::nullopt);
  SetEnvironmentVariableW(L"ORVAN_WINDOWS_CASE", nullptr);
}

}  // namespace
}  // namespace orvan::os
