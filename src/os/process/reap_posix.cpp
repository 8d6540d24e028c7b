#include "os/process/reap_posix.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace orvan::os {

void reap_in_background(pid_t child) {
  try {
    std::thread([child] {
      int status = 0;
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child is reaped when this process ends.
  }
}

}  // namespace orvan::os
