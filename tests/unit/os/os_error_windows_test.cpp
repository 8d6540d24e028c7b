#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "os/os_error.hpp"

namespace orvan::os {
namespace {

// The wording is the system's (and Wine's differs from Windows'), so only
// the shape is checked: a one-line message, then the number.
TEST(Win32OsError, SystemMessageWithoutLineBreakThenTheNumber) {
  for (long error : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
    const std::string suffix = " (os error " + std::to_string(error) + ")";
    const std::string text = os_error_text(error);
    ASSERT_TRUE(text.ends_with(suffix)) << text;
    const std::string message = text.substr(0, text.size() - suffix.size());
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(message.back(), ' ') << text;
  }
}

TEST(Win32OsError, NumberWithoutAMessageStillReads) {
  EXPECT_EQ(os_error_text(0x7A5A5A5A), "unknown error (os error 2052741722)");
}

}  // namespace
}  // namespace orvan::os
