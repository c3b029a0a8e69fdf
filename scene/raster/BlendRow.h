#pragma once

#include <cstdint>

#include "scene/raster/Simd.h"

// Source over along a row of premultiplied 0xAARRGGBB pixels: the loops the
// engine spends its frame in. Each operation has a plain version, the
// definition of its result, and an SSE2 version that does four pixels at a
// time with the very same integer arithmetic, so the two agree to the bit.

namespace tw::raster::blend {

// The plain versions: the definition of each operation's result.
namespace plain {
// d[i] = s[i] × opacity over d[i]; opacity in 0..256, 256 leaves s as it is.
void overRow(uint32_t* d, const uint32_t* s, int n, uint32_t opacity);
// d[i] = color × mask[i] over d[i] (glyphs, the edges of shapes, shadows).
void overMaskRow(uint32_t* d, uint32_t color, const uint8_t* mask, int n);
// d[i] = s[i] × mask[i] over d[i] (the edges of a horizontal gradient).
void overSourceMaskRow(uint32_t* d, const uint32_t* s, const uint8_t* mask, int n);
// d[i] = color over d[i] (the inside of a shape whose colour is not opaque).
void overSolidRow(uint32_t* d, uint32_t color, int n);
}  // namespace plain

#if TW_RASTER_SSE2
// The same four operations, four pixels at a time.
namespace sse2 {
void overRow(uint32_t* d, const uint32_t* s, int n, uint32_t opacity);
void overMaskRow(uint32_t* d, uint32_t color, const uint8_t* mask, int n);
void overSourceMaskRow(uint32_t* d, const uint32_t* s, const uint8_t* mask, int n);
void overSolidRow(uint32_t* d, uint32_t color, int n);
}  // namespace sse2
// What the engine calls.
namespace fast = sse2;
#else
namespace fast = plain;
#endif

}  // namespace tw::raster::blend
