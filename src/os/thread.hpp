#pragma once
// Running a piece of start-up work on a thread with a chosen stack size.
#include <cstddef>
#include <functional>

#include "base/result.hpp"

namespace orvan::os {

// Runs work on a new thread with the given stack size and waits for it.
// Fails when the thread can't be created, or with the exception's text when
// the work throws (caught on its own thread, never unwound through pthread).
Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace orvan::os
