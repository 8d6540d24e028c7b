// Event names and what the application handle lets through to its host.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_handle.hpp"
#include "shell/data_folder.hpp"
#include "shell/hooks.hpp"

namespace orvan::shell {
namespace {

// Checks which event names are accepted and shows that a refused one goes no further than the
// handle. A table of names runs through is_valid_event_name, while a recording host behind an
// AppHandle keeps what emit passes on. The last test checks that the data folder is the base
// joined with the identifier, or else the base's own error.
struct NameCase {
  const char* label;
  std::string name;
  bool valid;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside NameCase. A
// failure then shows the label instead of the struct's raw bytes.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class EventName : public testing::TestWithParam<NameCase> {};

TEST_P(EventName, UsesOnlyLettersDigitsAndFourMarks) {
  EXPECT_EQ(is_valid_event_name(GetParam().name), GetParam().valid);
}

// The nul row gives its length, 5, because a string made from the bare literal would stop at
// "nul", which is a valid name. Labels become test names, so they must be unique and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Names, EventName,
    testing::Values(NameCase{"app_event", "orvan-update", true}, NameCase{"one_letter", "a", true},
                    NameCase{"capital_and_digit", "Z9", true},
                    NameCase{"every_mark", "app/state:changed_2", true},
                    NameCase{"marks_only", "-/:_", true}, NameCase{"empty", "", false},
                    NameCase{"space", "no spaces", false}, NameCase{"dot", "dot.ted", false},
                    NameCase{"tab", "tab\t", false}, NameCase{"line_break", "new\nline", false},
                    NameCase{"nul", std::string("nul\0x", 5), false},
                    NameCase{"non_ascii_letters", "\xc3\xbcn\xc3\xaf", false},
                    NameCase{"star", "star*", false}, NameCase{"backslash", "back\\slash", false}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// Records what reaches the host.
class RecordingHost final : public AppHost {
 public:
  const StateRegistry& states() const override { return states_; }
  Status emit(const std::string& event, const Json& payload) override {
    emitted.emplace_back(event, payload);
    return {};
  }
  void exit(int) override {}
  Result<std::filesystem::path> local_data_dir() const override { return fail("none here"); }

  std::vector<std::pair<std::string, Json>> emitted;

 private:
  StateRegistry states_;
};

TEST(AppHandleEmit, RefusesAnInvalidNameBeforeTheHostSeesIt) {
  // The test keeps its own share of the host, so it can read emitted after handing the host to the
  // AppHandle.
  auto host = std::make_shared<RecordingHost>();
  const AppHandle app(host);
  auto refused = app.emit("no spaces", Json{{"n", 1}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid event name no spaces");
  EXPECT_FALSE(app.emit("", Json(nullptr)));
  // Checked before the valid emit below, so an entry here could come just from one of the two
  // refused names.
  EXPECT_TRUE(host->emitted.empty());

  ASSERT_TRUE(app.emit("orvan-update", Json{{"n", 1}}));
  ASSERT_EQ(host->emitted.size(), 1u);
  EXPECT_EQ(host->emitted[0].first, "orvan-update");
  EXPECT_EQ(host->emitted[0].second, (Json{{"n", 1}}));
}

TEST(AppDataDir, IsTheIdentifierUnderTheBaseOrWhyTheBaseIsUnknown) {
  struct Case {
    const char* label;
    Result<std::filesystem::path> base;
    Result<std::filesystem::path> expected;
  };
  for (const Case& c :
       std::vector<Case>{{"known", std::filesystem::path("/home/u/.local/share"),
                          std::filesystem::path("/home/u/.local/share/app.orvan.shell")},
                         {"unknown", fail("HOME is not set"), fail("HOME is not set")}}) {
    // Whole results are compared, so the unknown base must come back with its error text
    // unchanged.
    EXPECT_EQ(app_data_dir(c.base, "app.orvan.shell"), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace orvan::shell
