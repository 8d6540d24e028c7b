/*
 * Builds the error text from the standard library's message for an errno-style number.
 */
#include "os/os_error.hpp"

#include <system_error>

namespace orvan::os {

std::string os_error_text(long error) {
  return std::error_code(static_cast<int>(error), std::generic_category()).message() +
         " (os error " + std::to_string(error) + ")";
}

}  // namespace orvan::os
