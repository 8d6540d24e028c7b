#include "os/process/signals.hpp"

namespace orvan::os {

// Windows has no signal for the file-size limit: a write that can't be made fails.
void prepare_process_signals() {}

}  // namespace orvan::os
