#include "os/thread.hpp"

#include <windows.h>

#include "os/os_error.hpp"
#include "os/win32_last_error.hpp"
#include "os/win32_owned.hpp"

namespace orvan::os {
namespace {

// The thread's entry is called by the system: nothing may unwind out of it,
// so an escaping exception ends the process here, as it does on POSIX threads.
DWORD WINAPI run_work(void* work) noexcept {
  (*static_cast<std::function<void()>*>(work))();
  return 0;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  // The size is the stack's reservation, as a POSIX thread's stack size is,
  // not just the part committed up front.
  const OwnedHandle thread(CreateThread(nullptr, stack_bytes, run_work, &work,
                                        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) return fail(os_error_text(last_error_code()));
  WaitForSingleObject(thread.get(), INFINITE);
  return {};
}

}  // namespace orvan::os
