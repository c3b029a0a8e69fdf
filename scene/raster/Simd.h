#pragma once

// Whether the SSE2 versions of the engine's inner loops are built: on every
// x86-64 processor, and in the 32-bit Windows build, which is compiled for
// SSE2. Elsewhere the plain versions run. Each SSE2 loop keeps its plain
// version beside it, the definition of its result, and the raster tests
// compare the two on the same input.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TW_RASTER_SSE2 1
#else
#define TW_RASTER_SSE2 0
#endif
