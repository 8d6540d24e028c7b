// What the readers do when memory runs out, and what tearing down their
// values costs: this program replaces operator new with one that counts
// allocations and can be told to fail from the n-th on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "os/registry/reg_file.hpp"
#include "os/registry/registry_tree.hpp"

namespace {

std::atomic<long> allocations{0};
std::atomic<long> fail_from{-1};  // the count at which allocations start failing; -1: never

void* allocate(std::size_t size) {
  const long count = allocations.fetch_add(1);
  const long from = fail_from.load();
  if (from >= 0 && count >= from) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace orvan {
namespace {

// Allocations fail from the n-th one on while it lives.
class FailingFrom {
 public:
  explicit FailingFrom(long n) {
    allocations = 0;
    fail_from = n;
  }
  FailingFrom(const FailingFrom&) = delete;
  FailingFrom& operator=(const FailingFrom&) = delete;
  ~FailingFrom() { fail_from = -1; }
};

// How many allocations `work` makes.
template <typename Work>
long allocations_of(Work&& work) {
  allocations = 0;
  work();
  return allocations.load();
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::string nested(int depth, std::string_view inside) {
  return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

struct Shape {
  const char* name;
  std::string text;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"wide array of objects", "[" + repeated("{},", 300) + "{}]"},
      {"objects of members",
       "[" + repeated(R"({"key":"a value longer than a short one"},)", 50) + "{}]"},
      {"deepest nesting", nested(126, repeated("[1,2],", 20) + "[]")},
      {"repeated key over a large value",
       R"({"a":[)" + repeated(R"({"b":[1,2,3]},)", 40) + R"(1],"a":2})"},
      {"integers too wide for 64 bits", "[" + repeated("43200000000000000000000,", 30) + "1]"},
  };
  return all;
}

// Whichever allocation fails, the read ends with its error text: nothing is
// thrown out of it, and tearing down the part built never allocates (when it
// does, the second failure ends the process).
TEST(JsonUnderFailingAllocations, EveryFailureIsTheReadersError) {
  for (const Shape& shape : shapes()) {
    std::optional<Result<Json>> whole;  // torn down after the count
    const long needed = allocations_of([&] { whole.emplace(parse_json(shape.text)); });
    ASSERT_TRUE(whole->has_value()) << shape.name;
    ASSERT_GT(needed, 0) << shape.name;
    for (long n = 0; n < needed; ++n) {
      Result<Json> read = [&] {
        FailingFrom failing(n);
        return parse_json(shape.text);
      }();
      ASSERT_FALSE(read.has_value()) << shape.name << ", failing from allocation " << n;
      EXPECT_EQ(read.error(), "out of memory") << shape.name << ", failing from allocation " << n;
    }
  }
}

TEST(JsonTeardown, AReleasedValueIsDestroyedWithoutAllocating) {
  for (const Shape& shape : shapes()) {
    auto value = std::make_unique<Json>(parse_json(shape.text).value());
    auto copy = std::make_unique<Json>(*value);
    // The library's own destructor copies members aside: the fault this guards against.
    EXPECT_GT(allocations_of([&] { copy.reset(); }), 0) << shape.name;
    EXPECT_EQ(allocations_of([&] {
                release_json(*value);
                value.reset();
              }),
              0)
        << shape.name;
  }
}

TEST(RegistryUnderFailingAllocations, EveryFailureEndsTheReadAndTheTeardownAllocatesNothing) {
  std::string file = "Windows Registry Editor Version 5.00\n";
  for (int i = 0; i < 20; ++i)
    file += "[HKEY_CURRENT_USER\\Software\\Orvan\\K" + std::to_string(i) + "\\deeper\\still]\n" +
            "\"Name\"=\"a value\"\n\"Blob\"=hex:01,02,03\n";
  std::optional<Result<os::RegKeyNode>> whole;  // torn down after the count
  const long needed = allocations_of([&] { whole.emplace(os::parse_reg_file(file)); });
  ASSERT_TRUE(whole->has_value());
  for (long n = 0; n < needed; n += 7) {
    FailingFrom failing(n);
    EXPECT_THROW((void)os::parse_reg_file(file), std::bad_alloc) << "failing from allocation " << n;
  }
  auto tree = std::make_unique<os::RegKeyNode>(os::parse_reg_file(file).value());
  EXPECT_EQ(allocations_of([&] { tree.reset(); }), 0);
}

}  // namespace
}  // namespace orvan
