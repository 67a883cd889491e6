#pragma once

// Where a failed start-up is told. Standard error always, when it leads anywhere; a person who
// started the program from the Start menu or Explorer has none (a GUI program gets no standard
// handles), so they are shown a message box instead. A box never appears when standard error
// is redirected: scripts and tests would wait on it for ever.

#include <windows.h>

#include <string>

namespace orv::platform::windows_backend {

// Whether `handle` (the process's standard error) leads to a file, pipe or console.
bool leads_somewhere(HANDLE handle);

void report_startup_failure(const std::string& text);

}  // namespace orv::platform::windows_backend
