#pragma once
// A task run where nothing may be thrown out: from a main loop's C callback
// or back into a COM caller.
#include <functional>
#include <string_view>

namespace orvan::shell {

// Runs task. What it throws goes no further: "Orvan Shell: WHAT failed"
// and the exception's text go to standard error.
void run_guarded(std::string_view what, const std::function<void()>& task) noexcept;

}  // namespace orvan::shell
