// The test programs' entry: GoogleTest's, after the duty every Windows
// program that may look up the system's proxy settings has (the lookup runs
// in a copy of the program that asked, here a test program).
#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/win32/ProxyLookup.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  if (tw::platform::win32::serveProxyLookup()) return 0;
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
