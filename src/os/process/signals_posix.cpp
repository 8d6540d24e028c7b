#include "os/process/signals.hpp"

#include <csignal>

namespace orvan::os {

void prepare_process_signals() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace orvan::os
