// The command bridge's message format: what the page posts and what it gets back.
#include <gtest/gtest.h>

#include <set>

#include "shell/bridge.hpp"

namespace orvan::shell {
namespace {

// 64 lower-case hex digits, the same shape that make_launch_token gives.
constexpr char kToken[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// For a refused call only accepted is looked at; the name and args of such a case are
// placeholders.
struct CallCase {
  const char* label;
  std::string text;
  bool accepted;
  std::string name;
  Json args;
  // Matches the id built into kTok, so only a case that writes its own id has to set this.
  std::string id = "p:1";
};

void PrintTo(const CallCase& c, std::ostream* out) { *out << c.label; }

class ReadPageCall : public testing::TestWithParam<CallCase> {};

TEST_P(ReadPageCall, AcceptsOnlyWellFormedCallsWithThisLaunchsToken) {
  const CallCase& c = GetParam();
  auto call = read_page_call(c.text, kToken);
  // An assertion that ends the test, because the lines below would otherwise read from an empty
  // result.
  ASSERT_EQ(call.has_value(), c.accepted);
  if (!c.accepted) return;
  EXPECT_EQ(call->id, c.id);
  EXPECT_EQ(call->name, c.name);
  EXPECT_EQ(call->args, c.args);
}

// Pieces of an object without the braces, so a case can add further members. kTokenOnly leaves out
// the id for cases that give their own or none.
const std::string kTok = std::string("\"token\":\"") + kToken + "\",\"id\":\"p:1\"";
const std::string kTokenOnly = std::string("\"token\":\"") + kToken + "\"";

// Token, id and name must all be there as strings, while args may be missing and then become {}.
// args of another kind, such as [1], are passed on unchanged, so code behind the reader can't
// count on an object. Nothing is trimmed or folded: "App_Version " keeps its capitals and its
// blank.
INSTANTIATE_TEST_SUITE_P(
    Messages, ReadPageCall,
    testing::Values(
        CallCase{"plain", "{" + kTok + R"(,"name":"app_version","args":{}})", true, "app_version",
                 Json::object()},
        CallCase{"args kept", "{" + kTok + R"(,"name":"app_launch","args":{"id":"x","n":1}})", true,
                 "app_launch", Json{{"id", "x"}, {"n", 1}}},
        CallCase{"args missing", "{" + kTok + R"(,"name":"now_ts"})", true, "now_ts",
                 Json::object()},
        CallCase{"args not an object", "{" + kTok + R"(,"name":"now_ts","args":[1]})", true,
                 "now_ts", Json::array({1})},
        CallCase{"name kept byte for byte", "{" + kTok + R"(,"name":"App_Version ","args":{}})",
                 true, "App_Version ", Json::object()},
        CallCase{"id kept byte for byte", "{" + kTokenOnly + R"(,"id":"é 2","name":"now_ts"})",
                 true, "now_ts", Json::object(), "é 2"},
        CallCase{"no id", "{" + kTokenOnly + R"(,"name":"now_ts","args":{}})", false, "", {}},
        CallCase{
            "id not a string", "{" + kTokenOnly + R"(,"id":1,"name":"now_ts"})", false, "", {}},
        CallCase{"no token", R"({"id":"p:1","name":"app_version","args":{}})", false, "", {}},
        CallCase{"wrong token", R"({"token":"abc","name":"app_version","args":{}})", false, "", {}},
        CallCase{"token not a string", R"({"token":1,"name":"app_version"})", false, "", {}},
        CallCase{"name missing", "{" + kTok + "}", false, "", {}},
        CallCase{"name not a string", "{" + kTok + R"(,"name":5})", false, "", {}},
        CallCase{"not an object", R"(["app_version"])", false, "", {}},
        CallCase{"not JSON", "app_version", false, "", {}}, CallCase{"empty", "", false, "", {}}),
    [](const testing::TestParamInfo<CallCase>& info) {
      std::string label = info.param.label;
      // GoogleTest allows only letters, digits and underscores in a name, so "args not an object"
      // becomes "args_not_an_object". The cast matters because isalnum is undefined for negative
      // char values.
      for (char& c : label)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return label;
    });

// Success is marked by "ok", even when its value is null, and failure by "error". Members are
// written in sorted order, so "error" comes before "id" but "ok" after it.
TEST(EncodeReply, ValuesAndErrorsAsTheBridgeReadsThem) {
  EXPECT_EQ(encode_reply("p:1", Json("0.1.0")), R"({"id":"p:1","ok":"0.1.0"})");
  EXPECT_EQ(encode_reply("p:2", Json(nullptr)), R"({"id":"p:2","ok":null})");
  EXPECT_EQ(encode_reply("p:3", Json{{"b", 1}, {"a", 2}}), R"({"id":"p:3","ok":{"a":2,"b":1}})");
  EXPECT_EQ(encode_reply("p:4", fail("Command x not found")),
            R"({"error":"Command x not found","id":"p:4"})");
}

// The bytes ff and fe never occur in UTF-8, so the value can't be written as JSON. The reply keeps
// the id, which lets the page match the failure to its call.
TEST(EncodeReply, TextThatIsNotUtf8BecomesAnErrorForTheSameCall) {
  auto reply = parse_json(encode_reply("p:9", Json(std::string("\xff\xfe"))));
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->contains("error"));
  EXPECT_FALSE(reply->contains("ok"));
  EXPECT_EQ((*reply)["id"], "p:9");
  EXPECT_TRUE((*reply)["error"].get<std::string>().starts_with("the reply is not valid JSON text"));
}

TEST(EncodeEvent, NameAndPayload) {
  EXPECT_EQ(encode_event("update://available", Json{{"apps", Json::array()}}),
            R"({"event":"update://available","payload":{"apps":[]}})");
  // Unlike a reply, an event that can't be written is reported to the caller and no text is made,
  // as there is no call to answer.
  EXPECT_FALSE(encode_event("x", Json(std::string("\xff"))));
}

TEST(BridgeScript, CarriesTheTokenAndTheChannelAndNoPlaceholder) {
  // The channel text must survive word for word, so the token can't be filled in after the
  // channel: that would also replace the '@TOKEN@' inside the channel.
  const std::string token = make_launch_token();
  // A channel whose own text looks like a placeholder is left as it is.
  const std::string script = bridge_script(token, "return {post: (t) => '@TOKEN@'};");
  EXPECT_NE(script.find("'" + token + "'"), std::string::npos);
  EXPECT_NE(script.find("return {post: (t) => '@TOKEN@'};"), std::string::npos);
  EXPECT_EQ(script.find("@CHANNEL@"), std::string::npos);
  // The first "@" of the whole script must be the one in the channel's own text, which the closing
  // quote and brace pick out. Any placeholder left earlier in the script would move the first
  // position forward.
  EXPECT_EQ(script.find('@'), script.find("@TOKEN@'}")) << "a placeholder was left in the script";
}

TEST(LaunchToken, IsLongHexAndFreshEachTime) {
  // A set drops duplicates, so 16 entries at the end mean that no token came up twice.
  std::set<std::string> tokens;
  for (int i = 0; i < 16; ++i) {
    const std::string token = make_launch_token();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    tokens.insert(token);
  }
  EXPECT_EQ(tokens.size(), 16u);
}

}  // namespace
}  // namespace orvan::shell
