/*
 * Checks that a guarded value is read and changed through callbacks, and that a callback which
 * throws leaves the lock broken: later updates return false and later reads give nullopt.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/guarded.hpp"

namespace orvan {
namespace {

TEST(Guarded, ReadsAndWritesUnderItsLock) {
  Guarded<int> value(1);
  EXPECT_TRUE(value.update([](int& v) { v = 7; }));
  EXPECT_EQ(value.with([](int& v) { return v; }), 7);
}

TEST(Guarded, AHolderThatThrowsBreaksTheLockForGood) {
  Guarded<int> value(1);
  EXPECT_THROW(value.update([](int&) { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  EXPECT_TRUE(value.broken());
  EXPECT_FALSE(value.update([](int& v) { v = 2; }));
  EXPECT_EQ(value.with([](int& v) { return v; }), std::nullopt);
}

}  // namespace
}  // namespace orvan
