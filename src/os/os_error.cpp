/*
 * Pairs an error number with the text os_error_text gives for it.
 */
#include "os/os_error.hpp"

namespace orvan::os {

OsError os_error(long code) { return OsError{code, os_error_text(code)}; }

}  // namespace orvan::os
