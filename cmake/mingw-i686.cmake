# 32-bit Windows, cross-compiled with MinGW-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# SSE2 floating point, so the program users run computes exactly what the
# 64-bit and native builds compute (x87's excess precision moved glyph edges
# by a pixel). The floor this sets: a Pentium 4 / Athlon 64, which every
# machine that runs Windows 8 or later has.
#
# Unwind tables only where an exception can pass (call sites), not exact at
# every instruction: C++ needs no more on 32-bit Windows, whose exceptions
# unwind by these DWARF tables, and the program is 10 KB smaller.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -fno-asynchronous-unwind-tables")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -fno-asynchronous-unwind-tables")
