#pragma once
// Failures of the operating system as the user reads them.
#include <string>

namespace orvan::os {

// The system's message for the error number, then " (os error N)".
std::string os_error_text(long error);

}  // namespace orvan::os
