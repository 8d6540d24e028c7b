#pragma once
// Where the process looks for the DLLs it loads by name.

namespace orvan::os {

// Called first in main, before any thread and any delay-loaded call: a DLL
// the program loads by name from then on (its delay-loaded imports above all)
// comes from the system folder only, never from the program's own folder, the
// current folder or PATH, where anyone may have put one of the same name.
void limit_dll_search_to_system_folder();

}  // namespace orvan::os
