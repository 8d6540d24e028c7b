#include <gtest/gtest.h>

#include "base/guarded.hpp"

namespace orvan {
namespace {

TEST(Guarded, ReadsAndWritesUnderItsLock) {
  Guarded<int> value(1);
  value.update([](int& v) noexcept { v = 7; });
  EXPECT_EQ(value.with([](int& v) noexcept { return v; }), 7);
}

// A holder that may throw is refused when the program is compiled, so the
// value can't be left half-changed.
template <class Fn>
concept Updates = requires(Guarded<int>& value, Fn fn) { value.update(fn); };
template <class Fn>
concept Reads = requires(Guarded<int>& value, Fn fn) { value.with(fn); };

TEST(Guarded, TakesOnlyHoldersThatCantThrow) {
  auto may_throw = [](int& v) { v = 2; };
  auto cant_throw = [](int& v) noexcept { v = 2; };
  auto read_may_throw = [](int& v) { return v; };
  static_assert(!Updates<decltype(may_throw)> && Updates<decltype(cant_throw)>);
  static_assert(!Reads<decltype(read_may_throw)>);
}

}  // namespace
}  // namespace orvan
