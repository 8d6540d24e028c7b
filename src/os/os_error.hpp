#pragma once
// Failures of the operating system as the user reads them.
#include <string>

namespace orvan::os {

// The system's message for the error number, then " (os error N)".
std::string os_error_text(long error);

// A failure of the operating system: its error number, and its text as above.
struct OsError {
  long code = 0;
  std::string text;
};
OsError os_error(long code);

}  // namespace orvan::os
