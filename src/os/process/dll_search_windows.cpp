#include "os/process/dll_search.hpp"

#include <windows.h>

namespace orvan::os {

void limit_dll_search_to_system_folder() {
  // Windows 8 and later, and Windows 7 with KB2533623: every supported system.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace orvan::os
