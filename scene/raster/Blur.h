#pragma once

#include <cstdint>
#include <vector>

namespace tw::raster {

// Blurs an 8-bit mask in place with three box blurs of the same radius,
// which approximate a gaussian (Wells, "Efficient synthesis of Gaussian
// filters by cascaded uniform filters", 1986). `scratch` is reused.
void boxBlur3(std::vector<uint8_t>& mask, int width, int height, int radius,
              std::vector<uint32_t>& scratch);

// The box radius whose three passes come closest to a gaussian of `sigma`.
int boxRadiusForSigma(float sigma);

}  // namespace tw::raster
