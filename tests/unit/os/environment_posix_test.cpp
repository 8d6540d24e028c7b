#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "os/environment.hpp"

namespace orvan::os {
namespace {

// The process's environment as the POSIX backend reads it: bytes that must be
// UTF-8. (The Windows backend reads UTF-16; its cases are in environment_windows_test.cpp.)
TEST(ProcessEnvironment, InvalidUtf8ValueCountsAsUnset) {
  // A variable of this test's own, so nothing else in the process reads it.
  const char* name = "ORVAN_INVENTORY_TEST_VARIABLE";
  ASSERT_EQ(setenv(name, "ok \xC3\xA9", 1), 0);
  EXPECT_EQ(system_environment().variable(name), "ok \xC3\xA9");
  ASSERT_EQ(setenv(name, "bad \xC3", 1), 0);
  EXPECT_EQ(system_environment().variable(name), std::nullopt);
  unsetenv(name);
  EXPECT_EQ(system_environment().variable(name), std::nullopt);
}

}  // namespace
}  // namespace orvan::os
