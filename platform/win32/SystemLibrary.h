#pragma once

#include <windows.h>

namespace tw::platform::win32 {

// A library of the system, loaded when the program first needs it rather
// than at its start: an idle widget maps no page of it. It comes from the
// system folder only, never from the program's folder or the current one,
// where anyone could have left a file of that name; a name the program's
// manifest binds to an assembly (the version 6 common controls) comes from
// that assembly, as a static import of it would. Null when it cannot be
// loaded. Each successful call holds one reference (FreeLibrary lets go).
HMODULE loadSystemLibrary(const wchar_t* name);

// A function of `module` by name, as the pointer type the caller declares
// (with its calling convention: WINAPI for the system's functions). Null
// when the module is null or lacks it.
template <class Fn>
Fn procedure(HMODULE module, const char* name) {
  if (!module) return nullptr;
  // A function pointer of no particular type passes between function types
  // without a cast that the compiler would take for a mismatch.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace tw::platform::win32
