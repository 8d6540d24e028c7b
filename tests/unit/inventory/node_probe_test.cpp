/*
 * Lays out a temporary profile folder for each case, points USERPROFILE at it and runs detect_node
 * with the real file system. The result must name the node's id, say whether the script was found,
 * and carry its version and folder where there are any. The registry passed along records its
 * accesses, and the test requires that there were none.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "inventory/node_probe.hpp"
#include "os/environment.hpp"
#include "os/files/path_join.hpp"
#include "support/inventory_fakes.hpp"

namespace orvan {
namespace {

using test::FakeEnvironment;
using test::TempFolder;

constexpr std::string_view kScript = "OrvanNessikNode/orvan_nessik_node.py";

// There is no field for the expected path: the test works it out from installed, as the folder
// that holds the script or nothing at all.
struct NodeCase {
  std::string name;
  bool profile_set;
  std::string profile_suffix;                // appended to the root for USERPROFILE
  std::map<std::string, std::string> files;  // under the root; a name ending in "/" is a folder
  std::optional<std::string> link;  // kScript made a link to this, relative to its folder
  bool installed;
  std::optional<std::string> version;
};

void PrintTo(const NodeCase& c, std::ostream* out) { *out << c.name; }

class NodeProbe : public ::testing::TestWithParam<NodeCase> {};

TEST_P(NodeProbe, FindsTheScriptInTheProfile) {
  const NodeCase& c = GetParam();
  TempFolder root;
  for (const auto& [name, bytes] : c.files) {
    // ScriptIsAFolder uses the ending "/" to put a folder where the script should be, which must
    // not count as installed.
    if (name.ends_with('/')) std::filesystem::create_directories(root.path() / name);
    else test::write_bytes(root.path() / name, bytes);
  }
  // DanglingLink lists no files, so the folder for the link has to be made here first. Where the
  // system refuses links the case is skipped, not failed.
  if (c.link) {
    std::filesystem::create_directories(root.path() / "OrvanNessikNode");
    if (!test::make_symlink(*c.link, root.path() / kScript))
      GTEST_SKIP() << "this system can't make symbolic links";
  }
  const std::string profile = root.text() + c.profile_suffix;
  // The files are written even when the variable stays unset, so ProfileUnset shows that a script
  // on disk isn't found without USERPROFILE.
  const FakeEnvironment environment =
      c.profile_set ? FakeEnvironment({{"USERPROFILE", profile}}) : FakeEnvironment();
  // It wraps the system's registry and is handed over only because the probes share one set of
  // sources.
  const test::WatchedRegistry unused_registry(os::system_registry());

  const InstalledApp app = detect_node({unused_registry, environment, os::system_files()});

  EXPECT_EQ(app.id, "orvan-nessik-node");
  EXPECT_EQ(app.installed, c.installed);
  EXPECT_EQ(app.version, c.version);
  // The expected folder is built from the root without the suffix, so a profile ending in a
  // separator must lead to the same folder as one without.
  if (c.installed)
    EXPECT_EQ(app.path,
              std::filesystem::path(root.text() + os::kPathSeparator + "OrvanNessikNode"));
  else EXPECT_EQ(app.path, std::nullopt);
  EXPECT_TRUE(unused_registry.accesses().empty());
}

const std::string kVersioned = "CLIENT_VERSION = \"0.7.1\"\n";

// Installed depends on the script being a regular file, reached directly or through a link, and
// not on its content: a script without a version line, or in UTF-16, is installed with no version.
// The UTF-16 bytes need the explicit length of 4, since the constructor would otherwise stop at
// the zero byte, and C starts a new literal because it would extend the escape \xFE.
INSTANTIATE_TEST_SUITE_P(
    Profiles, NodeProbe,
    ::testing::Values(
        NodeCase{"ProfileUnset", false, "", {{std::string(kScript), kVersioned}}, {}, false, {}},
        NodeCase{"NoFolder", true, "", {}, {}, false, {}},
        NodeCase{"FolderWithoutScript",
                 true,
                 "",
                 {{"OrvanNessikNode/other.py", kVersioned}},
                 {},
                 false,
                 {}},
        NodeCase{"ScriptIsAFolder", true, "", {{std::string(kScript) + "/", ""}}, {}, false, {}},
        NodeCase{
            "ScriptWithVersion", true, "", {{std::string(kScript), kVersioned}}, {}, true, "0.7.1"},
        NodeCase{"ProfileEndingInSeparator",
                 true,
                 "/",
                 {{std::string(kScript), kVersioned}},
                 {},
                 true,
                 "0.7.1"},
        NodeCase{
            "ScriptWithoutVersion", true, "", {{std::string(kScript), "print(1)\n"}}, {}, true, {}},
        NodeCase{"ScriptInUtf16",
                 true,
                 "",
                 {{std::string(kScript), std::string("\xFF\xFE"
                                                     "C\0",
                                                     4)}},
                 {},
                 true,
                 {}},
        NodeCase{"LinkToScriptFollowed",
                 true,
                 "",
                 {{"OrvanNessikNode/real.py", kVersioned}},
                 "real.py",
                 true,
                 "0.7.1"},
        NodeCase{"DanglingLink", true, "", {}, "gone.py", false, {}}),
    [](const ::testing::TestParamInfo<NodeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orvan
