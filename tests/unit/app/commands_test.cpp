/*
 * Tests commands at two levels. CommandTable goes through handle_command, by name, to the
 * program's own commands, while ArgumentRules calls dispatch with a one-entry table whose command
 * records its runs. Both share the constant kServices, but each test gets a new fixture and so a
 * fake host and counters of its own.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "fake_host.hpp"

namespace orvan {
namespace {

const AppServices kServices{.config = {.release_origin = "https://localhost:1",
                                       .link_prefixes = {},
                                       .publisher_key = "",
                                       .roots_pem = ""},
                            .agent = {},
                            .release = {},
                            .probes = system_probe_sources()};

class CommandTable : public ::testing::Test {
 protected:
  Result<Json> call(const std::string& name, const Json& args = Json::object()) {
    return handle_command(kServices, app_, name, args);
  }
  // Must stay above app_, which is built from it: members are initialised in the order they are
  // declared.
  std::shared_ptr<test::FakeHost> host_ = test::make_fake_app().first;
  shell::AppHandle app_{host_};
};

TEST_F(CommandTable, AppVersionIsTheShellVersion) { EXPECT_EQ(call("app_version"), Json("0.1.0")); }

TEST_F(CommandTable, NowTsIsTheClockInMilliseconds) {
  auto now = call("now_ts");
  ASSERT_TRUE(now);
  ASSERT_TRUE(now->is_number_unsigned());
  // A clock in seconds would fail here, being a thousand times smaller: the start of 2020 is
  // 1,577,836,800 in seconds. The unsigned check comes first because get would convert a negative
  // number without complaint.
  EXPECT_GT(now->get<std::uint64_t>(), 1'577'836'800'000ULL);  // after 2020
}

class UnknownNames : public CommandTable, public ::testing::WithParamInterface<std::string> {};

// The error repeats the name exactly as it was passed, stray spaces, line feed and NUL included.
TEST_P(UnknownNames, AreRejectedAsNotFound) {
  auto result = call(GetParam());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Command " + GetParam() + " not found");
}

// Names must match to the byte. The length 8 keeps the NUL and the x after it; without it the
// string would end at the NUL and be now_ts, a real command.
INSTANTIATE_TEST_SUITE_P(Names, UnknownNames,
                         ::testing::Values("App_version", "APP_VERSION", "app_version ",
                                           " app_version", "", "app_versio", "app_version\n",
                                           std::string("now_ts\0x", 8), "nowTs", "x"));

class ArgumentObjects : public CommandTable, public ::testing::WithParamInterface<Json> {};

// Even arguments that aren't an object, such as null, an array or a number, must not make these
// commands fail.
TEST_P(ArgumentObjects, AreIgnoredByCommandsWithoutPageArguments) {
  EXPECT_EQ(call("app_version", GetParam()), Json("0.1.0"));
  EXPECT_TRUE(call("now_ts", GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Args, ArgumentObjects,
                         ::testing::Values(Json::object(), Json(nullptr), Json::array(),
                                           Json("text"), Json(7),
                                           Json{{"id", 5}, {"url", nullptr}}));

// A table with one command that takes an "id", to show how page arguments are gathered.
struct ArgumentRules : ::testing::Test {
  int runs = 0;
  std::string seen;
  // The lambda writes to runs and seen through this, so the table is tied to the fixture it sits
  // in.
  std::array<Command, 1> table{
      Command{"app_launch", "id", [this](const CommandContext&, const std::string& id) {
                ++runs;
                seen = id;
                return Result<Json>(Json("launched"));
              }}};
  std::shared_ptr<test::FakeHost> host = std::make_shared<test::FakeHost>();
  shell::AppHandle app{host};
  Result<Json> call(const Json& args) {
    return dispatch(table, CommandContext{kServices, app}, "app_launch", args);
  }
};

TEST_F(ArgumentRules, AStringUnderTheKeyIsPassedOn) {
  // The extra member must not cause a rejection.
  EXPECT_EQ(call(Json{{"id", "orvan-browser-windows"}, {"other", 1}}), Json("launched"));
  EXPECT_EQ(seen, "orvan-browser-windows");
}

TEST_F(ArgumentRules, AMissingOrNonStringArgumentIsRejectedBeforeAnythingRuns) {
  struct Case {
    Json args;
    std::string reason;
  };
  // The first three have no "id": keys are case-sensitive, and null arguments count as lacking it.
  // In the last three the key is there with a value of the wrong type, so a null under "id" is a
  // type error, not a missing key.
  const Case cases[] = {
      {Json::object(), "command app_launch missing required key id"},
      {Json(nullptr), "command app_launch missing required key id"},
      {Json{{"ID", "x"}}, "command app_launch missing required key id"},
      {Json{{"id", 7}}, "invalid type: number, expected a string"},
      {Json{{"id", nullptr}}, "invalid type: null, expected a string"},
      {Json{{"id", Json::array({"x"})}}, "invalid type: array, expected a string"},
  };
  for (const auto& c : cases) {
    auto result = call(c.args);
    ASSERT_FALSE(result) << c.args.dump();
    EXPECT_EQ(result.error(), "invalid args `id` for command `app_launch`: " + c.reason);
  }
  // Checked after the loop, so one run in any of the six cases is enough to fail.
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace orvan
