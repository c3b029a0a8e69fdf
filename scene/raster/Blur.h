#pragma once

#include <cstdint>
#include <vector>

#include "scene/raster/Simd.h"

namespace tw::raster {

// The blur's buffers, kept between frames so that a frame allocates nothing.
struct BlurScratch {
  std::vector<uint32_t> line;  // a row or column, or the running sums of all columns
  std::vector<uint8_t> rows;   // the mask as it was before a pass down the columns
};

// Blurs an 8-bit mask in place with three box blurs of the same radius,
// which approximate a gaussian (Wells, "Efficient synthesis of Gaussian
// filters by cascaded uniform filters", 1986).
void boxBlur3(std::vector<uint8_t>& mask, int width, int height, int radius, BlurScratch& scratch);

// The box radius whose three passes come closest to a gaussian of `sigma`.
int boxRadiusForSigma(float sigma);

// One pass of the box filter down every column of the mask; samples outside
// it count as zero. The plain version walks each column in turn; the SSE2
// one walks the rows in order with a running sum per column, four columns at
// a time, which is what the cache likes.
namespace blur {
namespace plain {
void columns(uint8_t* mask, int width, int height, int radius, BlurScratch& scratch);
}  // namespace plain
#if TW_RASTER_SSE2
namespace sse2 {
void columns(uint8_t* mask, int width, int height, int radius, BlurScratch& scratch);
}  // namespace sse2
namespace fast = sse2;
#else
namespace fast = plain;
#endif
}  // namespace blur

}  // namespace tw::raster
