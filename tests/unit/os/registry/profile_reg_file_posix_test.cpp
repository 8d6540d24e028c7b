/*
 * Puts one kind of file system entry at a time where a profile's NTUSER.reg is expected, then
 * checks whether the registry built on that profile can open the Orvan key. Each case carries its
 * own function for making the entry, and one shared test body runs it in a fresh temporary folder
 * and compares the outcome with the case's flag.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "os/files/files.hpp"
#include "os/registry/reg_file_registry.hpp"
#include "support/inventory_fakes.hpp"

namespace orvan::os {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// Anything but a regular file of sane size reads as a profile without the key,
// at once: no waiting on a FIFO, no endless read of a device.
struct ProfileFileCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  std::string name;
  // An ASSERT failing in here leaves only this function; the test body still goes on to the open.
  std::function<void(const std::filesystem::path& file)> make;
  bool readable;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
void PrintTo(const ProfileFileCase& c, std::ostream* out) { *out << c.name; }

class ProfileRegFileKind : public ::testing::TestWithParam<ProfileFileCase> {};

TEST_P(ProfileRegFileKind, OnlyARegularFileWithinTheLimitIsRead) {
  orvan::test::TempFolder profile;
  const orvan::test::FakeEnvironment environment({{"USERPROFILE", profile.text()}});
  // Built before the file exists, so the readable cases pass only if the file is read later than
  // construction.
  const ProfileRegFileRegistry registry(environment, system_files());
  GetParam().make(profile.path() / "NTUSER.reg");
  // No time limit applies: blocking on the FIFO would hang the test, not fail it.
  EXPECT_EQ(registry.open_current_user(u"Software\\Orvan", kKeyRead).has_value(),
            GetParam().readable);
}

const std::string kOrvanKey = std::string(kHeader) + "[HKEY_CURRENT_USER\\Software\\Orvan]\n";

// A valid export of exactly `size` bytes: the key, then a long comment line.
void write_padded(const std::filesystem::path& file, std::size_t size) {
  // `size` must exceed the key text's length, or the resize would cut into the key.
  std::string text = kOrvanKey;
  text.resize(size, ';');
  text.back() = '\n';
  orvan::test::write_bytes(file, text);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProfileRegFileKind,
    ::testing::Values(
        ProfileFileCase{"RegularFile",
                        [](const auto& file) { orvan::test::write_bytes(file, kOrvanKey); }, true},
        ProfileFileCase{"LinkToARegularFile",
                        [](const auto& file) {
                          orvan::test::write_bytes(file.parent_path() / "real.reg", kOrvanKey);
                          // The relative target resolves against the link's own folder, not the
                          // working directory.
                          std::filesystem::create_symlink("real.reg", file);
                        },
                        true},
        ProfileFileCase{"AtTheSizeLimit",
                        [](const auto& file) { write_padded(file, kMaxProfileRegFileBytes); },
                        true},
        ProfileFileCase{"OverTheSizeLimit",
                        [](const auto& file) { write_padded(file, kMaxProfileRegFileBytes + 1); },
                        false},
        ProfileFileCase{
            "Fifo", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, false},
        ProfileFileCase{
            "LinkToDevZero",
            [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); }, false},
        ProfileFileCase{"Folder", [](const auto& file) { std::filesystem::create_directory(file); },
                        false}),
    [](const ::testing::TestParamInfo<ProfileFileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orvan::os
