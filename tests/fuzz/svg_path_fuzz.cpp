// Any text as SVG path data: parsing never fails, and a fill of what it
// parsed, as it stands, scaled up and moved, paints only within the path's
// bounds (widened by the anti-aliased pixel), with either fill rule.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "scene/raster/Path.h"
#include "tests/unit/raster/PathFillCheck.h"

namespace {

struct Placement {
  float scale, dx, dy;
};

// As stored, small shapes moved into view, and far beyond float-exact sizes.
constexpr Placement kPlacements[] = {
    {1, 0, 0}, {3.5f, 10, -4}, {0.25f, 20, 20}, {1e4f, -5e4f, 3e4f}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the placement and the fill rule, the rest is the path.
  const std::uint8_t choice = data[0];
  const std::string_view d(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace tw::raster;
  const Path parsed = Path::fromSvg(d);
  const Placement& at = kPlacements[choice % std::size(kPlacements)];
  const Path path = parsed.transformed(at.scale, at.dx, at.dy);
  const FillRule rule = (choice & 0x80) ? FillRule::EvenOdd : FillRule::NonZero;
  if (test::paintOutsideBounds(path, rule) != std::nullopt) __builtin_trap();
  return 0;
}
