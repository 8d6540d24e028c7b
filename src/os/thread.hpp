#pragma once
// Running a piece of start-up work on a thread with a chosen stack size.
#include <cstddef>
#include <functional>

#include "base/result.hpp"

namespace orvan::os {

// Runs work on a new thread with the given stack size and waits for it.
// Fails only when the thread can't be created.
Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work);

}  // namespace orvan::os
