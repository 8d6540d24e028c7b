#include "os/process/dll_search.hpp"

namespace orvan::os {

// The dynamic linker resolves the program's libraries from the system's own
// paths; nothing is looked for beside the program.
void limit_dll_search_to_system_folder() {}

}  // namespace orvan::os
