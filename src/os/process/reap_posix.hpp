#pragma once
// Children this program starts and never waits for.
#include <sys/types.h>

namespace orvan::os {

// Waits for the child on a thread of its own, so it never lingers as a
// zombie; with no thread to spare, it is reaped when this process ends.
void reap_in_background(pid_t child);

}  // namespace orvan::os
