/*
 * Runs a program through the shell with popen, gathering its output and exit code, makes a name
 * from the process id, and reads a file's permission bits.
 */
#include "support/tool_run.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace orvan::test {

std::string process_tag() { return std::to_string(::getpid()); }

ToolRun run_program(const std::filesystem::path& program, const std::string& arguments,
                    bool with_errors) {
  std::string command =
      program.string() + " " + arguments + (with_errors ? " 2>&1" : " 2>/dev/null");
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return {-1, ""};
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  // release() gives up the stream, so the pointer's own pclose doesn't close it a second time;
  // this pclose returns the wait status that the next line decodes.
  int status = ::pclose(pipe.release());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool is_owner_only(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && (info.st_mode & 0777) == 0600;
}

}  // namespace orvan::test
