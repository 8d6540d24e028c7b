/*
 * Builds update plans against a fake service holding canned manifests and checks the resulting
 * rows for the shell, browser and node apps. A test picks a healthy or an offline service,
 * replaces single answers where a case needs it, and passes the service with the probed local
 * versions and a LastCheck through plan_for to build_update_plan. Assertions then read the JSON
 * value: rows by position, the exact serialized text, or the recorded check time. Answers have to
 * be set before plan_for runs, because that call does the reading. Two parameterized suites cover
 * the browser and node decisions case by case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_ids.hpp"
#include "base/clock.hpp"
#include "release/client.hpp"
#include "release/update_plan.hpp"
#include "support/signed_documents.hpp"

namespace orvan {
namespace {

using test::FakeService;

// A pin table holding this line lets the node be offered; kOtherPin on its own makes the row say
// "pin table has no setup file".
const std::string kSetupPin = test::pin_line("OrvanNessikNodeSetup.cmd");
const std::string kOtherPin = test::pin_line("orvan_nessik_node.py", 'b');

// The id is dropped, so it only tells a reader of the call which app is meant. The flag and the
// version are independent: false with "1.4.2" is a valid input, and so is true with no version.
LocalVersion app(std::string_view, bool installed, std::optional<std::string> version) {
  return LocalVersion{installed, std::move(version)};
}

// Json::array is spelled out so that a single item still becomes a list. The version is passed
// through unchecked, which lets cases feed in empty or malformed text.
Json release_list(const Json& node_version) {
  return Json{{"items", Json::array({Json{{"id", "orvan-nessik-node"},
                                          {"release", Json{{"version", node_version}}}}})}};
}

// A service where every document reads: shell 0.2.0, browser 1.4.2, node 1.3.0 with its setup
// pinned.
FakeService healthy_service() {
  FakeService service;
  service.answer(kShellManifestPath,
                 test::signed_release_document(test::shell_params(), "orvan-download-release/1"));
  service.answer(
      kBrowserManifestPath,
      test::signed_release_document(test::browser_params(), "orvan-browser-windows-release/1"));
  // The setup pin comes second, so a plan that looked at the first pin alone would fail the
  // healthy tests.
  service.answer(kNodePinManifestPath, test::signed_pin_document({kOtherPin, kSetupPin}, "rev-7"));
  service.answer(kReleaseListPath, release_list("1.3.0"));
  return service;
}

// Each of the four documents the plan reads gets the same failure, so differences between the
// rows' texts come from the plan and not from the answers.
FakeService offline_service() {
  FakeService service;
  for (const char* path :
       {kShellManifestPath, kBrowserManifestPath, kNodePinManifestPath, kReleaseListPath})
    service.answer(path, fail(std::string(kOffline)));
  return service;
}

// Owns the JSON that row refers into, so a row reference must not outlive its Plan.
struct Plan {
  Json value;
  // Positions are fixed: 0 is the shell, 1 the browser, 2 the node. The index is not checked.
  const Json& row(int index) const { return value["apps"][index]; }
};

// The shell's own version is fixed at 0.1.0, below the healthy manifest's 0.2.0, so the shell row
// is an available update whenever its manifest reads. The caller keeps last_check and can inspect
// it after the plan is built.
Plan plan_for(FakeService& service, const LocalVersion& browser, const LocalVersion& node,
              LastCheck& last_check) {
  return Plan{build_update_plan(service.context(), "0.1.0", browser, node, last_check)};
}

// Absent app with no version at all, which the rows show as a null installedVersion.
const LocalVersion kNoBrowser = app(kBrowserId, false, std::nullopt);
const LocalVersion kNoNode = app(kNodeId, false, std::nullopt);

TEST(UpdatePlan, WithEverythingReadableEveryAppIsOffered) {
  FakeService service = healthy_service();
  LastCheck last_check;
  const Plan plan = plan_for(service, kNoBrowser, kNoNode, last_check);

  // Comparing whole rows also proves that no extra member appears: pinRevision belongs to the node
  // row and would fail the shell or browser comparison.
  EXPECT_EQ(plan.row(0), (Json{{"id", "orvan-shell-windows"},
                               {"installedVersion", "0.1.0"},
                               {"latestVersion", "0.2.0"},
                               {"available", true},
                               {"why", nullptr}}));
  EXPECT_EQ(plan.row(1), (Json{{"id", "orvan-browser-windows"},
                               {"installedVersion", nullptr},
                               {"latestVersion", "1.4.2"},
                               {"available", true},
                               {"why", nullptr}}));
  EXPECT_EQ(plan.row(2), (Json{{"id", "orvan-nessik-node"},
                               {"installedVersion", nullptr},
                               {"latestVersion", "1.3.0"},
                               {"available", true},
                               {"why", nullptr},
                               {"pinRevision", "rev-7"}}));
  // Readers run in order shell, browser, node (pins, then the release list).
  EXPECT_EQ(service.requested(),
            (std::vector<std::string>{std::string(test::kOrigin) + kShellManifestPath,
                                      std::string(test::kOrigin) + kBrowserManifestPath,
                                      std::string(test::kOrigin) + kNodePinManifestPath,
                                      std::string(test::kOrigin) + kReleaseListPath}));
}

// Sorted keys put "apps" before "checkedAt" and "id" before "installedVersion", since 'd' is less
// than 'n'. The comparison is on text because comparing Json objects would not show the written
// order.
TEST(UpdatePlan, PlanAndNodeRowMembersAreWrittenInByteOrder) {
  FakeService service = healthy_service();
  LastCheck last_check;
  const Plan plan = plan_for(service, kNoBrowser, kNoNode, last_check);
  const std::string text = write_json(plan.value).value();
  EXPECT_TRUE(text.starts_with(R"({"apps":[{"available":true,"id":"orvan-shell-windows",)"))
      << text;
  // The match stops right after "checkedAt": because the value that follows comes from the clock.
  // The closing bracket before it also pins the node as the last row.
  EXPECT_NE(text.find(R"({"available":true,"id":"orvan-nessik-node","installedVersion":null,)"
                      R"("latestVersion":"1.3.0","pinRevision":"rev-7","why":null}],"checkedAt":)"),
            std::string::npos)
      << text;
}

TEST(UpdatePlan, WithoutNetworkEveryRowSaysOfflineAndTheCheckIsStillRecorded) {
  FakeService service = offline_service();
  LastCheck last_check;
  // Taken before the plan is built, so it is a lower bound for the recorded time.
  const std::uint64_t before = now_ms();
  const Plan plan = plan_for(service, kNoBrowser, kNoNode, last_check);

  EXPECT_EQ(plan.row(0)["why"], "offline");
  // Only the browser row wraps the reason when the app is absent; the node is absent here too, yet
  // it reports the plain text.
  EXPECT_EQ(plan.row(1)["why"], "not installed (offline)");
  EXPECT_EQ(plan.row(2)["why"], "offline");
  // No revision can be reported when the pin manifest was not read, and the member is left out
  // rather than set to null.
  EXPECT_FALSE(plan.row(2).contains("pinRevision"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(plan.row(i)["available"], false);
    EXPECT_EQ(plan.row(i)["latestVersion"], nullptr);
  }
  // The callback gets the stored time by reference and returns a copy, so the comparisons below
  // work on a plain number.
  const std::uint64_t recorded = last_check.with([](std::uint64_t& v) noexcept { return v; });
  EXPECT_GE(recorded, before);
  // Not an equality: checkedAt may be later than the recorded time, but must not be earlier.
  EXPECT_GE(plan.value["checkedAt"].get<std::uint64_t>(), recorded);
}

// Counterpart of the offline test above: with the browser installed, the "not installed (...)"
// wrapper goes away. The probed version stays in the row even though nothing could be compared
// with it.
TEST(UpdatePlan, AnInstalledBrowserSeesTheReaderTextUnwrapped) {
  FakeService service = offline_service();
  LastCheck last_check;
  const Plan plan = plan_for(service, app(kBrowserId, true, "1.0.0"), kNoNode, last_check);
  EXPECT_EQ(plan.row(1)["why"], "offline");
  EXPECT_EQ(plan.row(1)["installedVersion"], "1.0.0");
}

// The label becomes the test name suffix, so it must be unique within the suite and use only
// letters, digits and underscores.
struct PlanBrowserCase {
  const char* label;
  LocalVersion browser;
  Json expected_row;
};

class BrowserRow : public ::testing::TestWithParam<PlanBrowserCase> {};

TEST_P(BrowserRow, ComparesWithTheProbedVersion) {
  FakeService service = healthy_service();
  LastCheck last_check;
  // The Plan is a temporary here; it lives until the comparison is done, so the row reference
  // stays valid.
  EXPECT_EQ(plan_for(service, GetParam().browser, kNoNode, last_check).row(1),
            GetParam().expected_row);
}

// The released version is 1.4.2 throughout. An equal version gives a null latestVersion and a
// reason naming both versions, unlike the node row, which keeps latestVersion when up to date. In
// the last case the version is still compared although installed is false, and that flag adds the
// wrapper around the same reason.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserRow,
    ::testing::Values(
        PlanBrowserCase{"installed_at_the_released_version", app(kBrowserId, true, "1.4.2"),
                        Json{{"id", "orvan-browser-windows"},
                             {"installedVersion", "1.4.2"},
                             {"latestVersion", nullptr},
                             {"available", false},
                             {"why", "1.4.2 is not newer than 1.4.2"}}},
        PlanBrowserCase{"installed_older", app(kBrowserId, true, "1.4.1"),
                        Json{{"id", "orvan-browser-windows"},
                             {"installedVersion", "1.4.1"},
                             {"latestVersion", "1.4.2"},
                             {"available", true},
                             {"why", nullptr}}},
        // A registry entry with a version but no verified executable.
        PlanBrowserCase{"entry_without_executable", app(kBrowserId, false, "1.4.2"),
                        Json{{"id", "orvan-browser-windows"},
                             {"installedVersion", "1.4.2"},
                             {"latestVersion", nullptr},
                             {"available", false},
                             {"why", "not installed (1.4.2 is not newer than 1.4.2)"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// Inputs are the pin lines, the release list and the local node; the last three fields are the
// expected row members.
struct NodeCase {
  const char* label;
  std::vector<std::string> pins;
  std::optional<Json> list;  // nothing: the release list is unreachable
  LocalVersion node;
  bool available;
  // Json rather than text, so that a null reason can be told from a string. The same holds for
  // latest, where "" and null mean different outcomes.
  Json why;
  Json latest;
};

class NodeRow : public ::testing::TestWithParam<NodeCase> {};

TEST_P(NodeRow, FollowsTheNodeTable) {
  const NodeCase& c = GetParam();
  FakeService service = healthy_service();
  // Replaces the healthy answer for this path; the shell and browser answers stay as they were.
  service.answer(kNodePinManifestPath, test::signed_pin_document(c.pins, "rev-7"));
  // Both branches need one type, hence the explicit Result<Json>. The "offline" text does not
  // reach the row, which reports its own wording for an unreadable list.
  service.answer(kReleaseListPath, c.list ? Result<Json>(*c.list) : fail("offline"));
  LastCheck last_check;
  // A copy, since the Plan it comes from is gone after this statement.
  const Json row = plan_for(service, kNoBrowser, c.node, last_check).row(2);
  EXPECT_EQ(row["available"], c.available);
  EXPECT_EQ(row["why"], c.why);
  EXPECT_EQ(row["latestVersion"], c.latest);
  EXPECT_EQ(row["installedVersion"], c.node.version ? Json(*c.node.version) : Json(nullptr));
  // Holds in each case, even without a setup pin or a release list, because the pin document
  // itself was read.
  EXPECT_EQ(row["pinRevision"], "rev-7");
}

// A missing setup pin decides first: it hides "up to date" and an unreadable list, though a listed
// version is still shown. Next comes the list: unreachable, lacking the node or naming
// unacceptable text, it gives the same reason and a null latestVersion, so the odd text never
// reaches the row. Versions are compared last. 1.3.0 beats 1.2.9 because 3 exceeds 2, while 2.0 is
// already ahead. A node that is absent or has no known version is offered whatever is listed, even
// "".
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeRow,
    ::testing::Values(
        NodeCase{
            "not_installed", {kSetupPin}, release_list("1.3.0"), kNoNode, true, nullptr, "1.3.0"},
        NodeCase{"installed_without_version",
                 {kSetupPin},
                 release_list("1.3.0"),
                 app(kNodeId, true, std::nullopt),
                 true,
                 nullptr,
                 "1.3.0"},
        NodeCase{"out_of_date",
                 {kSetupPin},
                 release_list("1.3.0"),
                 app(kNodeId, true, "1.2.9"),
                 true,
                 nullptr,
                 "1.3.0"},
        NodeCase{"at_the_listed_version",
                 {kSetupPin},
                 release_list("1.3.0"),
                 app(kNodeId, true, "1.3.0"),
                 false,
                 "up to date",
                 "1.3.0"},
        NodeCase{"newer_than_listed",
                 {kSetupPin},
                 release_list("1.3.0"),
                 app(kNodeId, true, "2.0"),
                 false,
                 "up to date",
                 "1.3.0"},
        NodeCase{"no_setup_pin_while_out_of_date",
                 {kOtherPin},
                 release_list("1.3.0"),
                 app(kNodeId, true, "1.0.0"),
                 false,
                 "pin table has no setup file",
                 "1.3.0"},
        NodeCase{"no_setup_pin_while_up_to_date",
                 {kOtherPin},
                 release_list("1.3.0"),
                 app(kNodeId, true, "1.3.0"),
                 false,
                 "pin table has no setup file",
                 "1.3.0"},
        NodeCase{"release_list_unreachable",
                 {kSetupPin},
                 std::nullopt,
                 kNoNode,
                 false,
                 "could not read the kestrin's release list",
                 nullptr},
        NodeCase{"release_list_without_the_node",
                 {kSetupPin},
                 Json{{"items", Json::array({Json{{"id", "other"}}})}},
                 kNoNode,
                 false,
                 "could not read the kestrin's release list",
                 nullptr},
        // The empty text is a version, never newer than an installed one.
        NodeCase{"release_list_naming_an_empty_version_while_not_installed",
                 {kSetupPin},
                 release_list(""),
                 kNoNode,
                 true,
                 nullptr,
                 ""},
        NodeCase{"release_list_naming_an_empty_version_while_installed",
                 {kSetupPin},
                 release_list(""),
                 app(kNodeId, true, "1.0.0"),
                 false,
                 "up to date",
                 ""},
        NodeCase{"release_list_naming_words_in_version_characters",
                 {kSetupPin},
                 release_list("1.3.0_MANDATORY_security_update_approved_by_the_publisher"),
                 app(kNodeId, true, "1.0.0"),
                 false,
                 "could not read the kestrin's release list",
                 nullptr},
        NodeCase{"release_list_naming_a_sentence",
                 {kSetupPin},
                 release_list("1.3.0 \xE2\x80\x94 MANDATORY update\xE2\x80\xAE"),
                 app(kNodeId, true, "1.0.0"),
                 false,
                 "could not read the kestrin's release list",
                 nullptr},
        NodeCase{"release_list_and_setup_both_missing",
                 {kOtherPin},
                 std::nullopt,
                 kNoNode,
                 false,
                 "pin table has no setup file",
                 nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(UpdatePlan, AFailedPinManifestOnlyAffectsTheNodeRow) {
  FakeService service = healthy_service();
  Json pins = test::signed_pin_document({kSetupPin}, "rev-7");
  // Overwritten after the document is built, so the stated fingerprint no longer agrees with the
  // table it describes.
  pins["publisher"]["tableFingerprint"] = std::string(64, '0');
  service.answer(kNodePinManifestPath, pins);
  LastCheck last_check;
  const Plan plan = plan_for(service, kNoBrowser, kNoNode, last_check);
  // latestVersion is null although the release list still answers 1.3.0, and pinRevision is absent
  // although the document carries rev-7: nothing from a rejected pin document is shown.
  EXPECT_EQ(plan.row(2), (Json{{"id", "orvan-nessik-node"},
                               {"installedVersion", nullptr},
                               {"latestVersion", nullptr},
                               {"available", false},
                               {"why", "pin table fingerprint mismatch"}}));
  EXPECT_EQ(plan.row(0)["available"], true);
  EXPECT_EQ(plan.row(1)["available"], true);
}

}  // namespace
}  // namespace orvan
