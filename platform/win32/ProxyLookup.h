#pragma once

namespace tw::platform::win32 {

// The system's proxy settings are looked up in a short-lived copy of the
// running program (see ProxySettings.cpp). Every program that may look them
// up calls this first thing in its entry: when the process was started as
// such a copy, it does the lookup, writes the answer and returns true, and
// the caller ends at once; otherwise it returns false and does nothing.
bool serveProxyLookup();

}  // namespace tw::platform::win32
