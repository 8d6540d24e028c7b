#pragma once
// What the signing tests need of the platform: a name unique to this test
// process, the publisher's tool run as a shell would run it, and whether a file
// is its owner's alone.
#include <filesystem>
#include <string>

namespace orvan::test {

struct ToolRun {
  int status;       // the exit code; -1 when the program didn't run or end normally
  std::string out;  // standard output, then standard error when asked for (else it is dropped)
};

std::string process_tag();
ToolRun run_program(const std::filesystem::path& program, const std::string& arguments,
                    bool with_errors = false);
bool is_owner_only(const std::filesystem::path& file);

}  // namespace orvan::test
