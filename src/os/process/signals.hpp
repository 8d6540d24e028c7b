#pragma once
// How the process meets the signals the system may send it.

namespace orvan::os {

// Called once at start-up, before any thread: a write past the file-size
// limit then fails with "File too large" like any other failed write, instead
// of ending the process with a half-written file beside the staged one.
// Programs the process starts get the system's default back.
void prepare_process_signals();

}  // namespace orvan::os
