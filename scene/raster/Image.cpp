#include "scene/raster/Image.h"

#include <algorithm>
#include <cmath>

#include "core/Error.h"
#include "platform/ImageDecoder.h"

namespace tw::raster {

namespace {

// Weights of the source pixels under each device pixel along one axis:
// device pixel i covers source [(i - origin) / scale, (i + 1 - origin) / scale).
struct Taps {
  std::vector<int> first;      // per device pixel: first source index
  std::vector<int> count;      // per device pixel: number of taps
  std::vector<float> weights;  // concatenated, each a share of the device pixel
  std::vector<int> offset;
};

Taps makeTaps(int deviceStart, int deviceCount, float origin, float scale, int sourceSize) {
  Taps t;
  t.first.resize(deviceCount);
  t.count.resize(deviceCount);
  t.offset.resize(deviceCount);
  const float inv = 1.f / scale;
  for (int i = 0; i < deviceCount; ++i) {
    const float d0 = static_cast<float>(deviceStart + i) - origin;
    const float u0 = std::max(0.f, d0 * inv),
                u1 = std::min(static_cast<float>(sourceSize), (d0 + 1) * inv);
    const int s0 = static_cast<int>(std::floor(u0));
    t.first[i] = s0;
    t.offset[i] = static_cast<int>(t.weights.size());
    int n = 0;
    for (int s = s0; s < sourceSize && static_cast<float>(s) < u1; ++s, ++n) {
      const float lo = std::max(u0, static_cast<float>(s)),
                  hi = std::min(u1, static_cast<float>(s + 1));
      // The share of the device pixel this source pixel covers: source
      // length times scale, so a device pixel only partly over the image
      // gets only part of its colour.
      t.weights.push_back(std::max(0.f, hi - lo) * scale);
    }
    t.count[i] = n;
  }
  return t;
}

// Weights for enlarging: each device pixel samples the source at its centre
// with the Catmull-Rom cubic, which keeps a picture's edges crisper than
// bilinear blending without the blocks of taking the nearest pixel. Taps
// beyond the image are transparent; a device pixel only partly over the
// image's box gets only that part, as with shrinking.
Taps makeEnlargingTaps(int deviceStart, int deviceCount, float origin, float scale,
                       int sourceSize) {
  Taps t;
  t.first.resize(deviceCount);
  t.count.resize(deviceCount);
  t.offset.resize(deviceCount);
  const float end = origin + sourceSize * scale;
  auto cubic = [](float d) {
    d = std::abs(d);
    if (d < 1) return 1.5f * d * d * d - 2.5f * d * d + 1;
    if (d < 2) return -0.5f * d * d * d + 2.5f * d * d - 4 * d + 2;
    return 0.f;
  };
  for (int i = 0; i < deviceCount; ++i) {
    const float px = static_cast<float>(deviceStart + i);
    const float share = std::clamp(std::min(px + 1, end) - std::max(px, origin), 0.f, 1.f);
    const float centre = (px + 0.5f - origin) / scale - 0.5f;
    const int base = static_cast<int>(std::floor(centre));
    const int s0 = std::max(0, base - 1), s1 = std::min(sourceSize - 1, base + 2);
    t.first[i] = s0;
    t.offset[i] = static_cast<int>(t.weights.size());
    int n = 0;
    for (int s = s0; s <= s1; ++s, ++n) t.weights.push_back(cubic(centre - s) * share);
    t.count[i] = std::max(n, 0);
  }
  return t;
}

}  // namespace

Image::Image(int width, int height, std::vector<uint32_t> premultiplied)
    : width_(width), height_(height), pixels_(std::move(premultiplied)) {
  if (width_ <= 0 || height_ <= 0 || pixels_.size() != static_cast<size_t>(width_) * height_) {
    width_ = height_ = 0;
    pixels_.clear();
  }
}

Image Image::fromRgba(int width, int height, const uint8_t* rgba) {
  if (width <= 0 || height <= 0) return {};
  std::vector<uint32_t> px(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < px.size(); ++i) {
    const uint8_t* p = rgba + 4 * i;
    const uint32_t a = p[3];
    auto mul = [a](uint32_t c) {
      uint32_t t = c * a + 128;
      return (t + (t >> 8)) >> 8;
    };
    px[i] = (a << 24) | (mul(p[0]) << 16) | (mul(p[1]) << 8) | mul(p[2]);
  }
  return Image(width, height, std::move(px));
}

const ScaledImage& Image::scaled(float x, float y, float scale) const {
  if (scaled_ && scaled_->keyX == x && scaled_->keyY == y && scaled_->keyScale == scale)
    return *scaled_;
  if (!scaled_) scaled_ = std::make_shared<ScaledImage>();
  ScaledImage& out = *scaled_;
  out.keyX = x, out.keyY = y, out.keyScale = scale;
  out.pixels.clear();
  out.w = out.h = 0;
  if (empty() || !(scale > 0) || !std::isfinite(x) || !std::isfinite(y)) return out;
  out.x = static_cast<int>(std::floor(x));
  out.y = static_cast<int>(std::floor(y));
  out.w = static_cast<int>(std::ceil(x + width_ * scale)) - out.x;
  out.h = static_cast<int>(std::ceil(y + height_ * scale)) - out.y;
  if (out.w <= 0 || out.h <= 0 || static_cast<int64_t>(out.w) * out.h > (1 << 26)) {
    out.w = out.h = 0;
    return out;
  }
  const bool enlarging = scale > 1;
  const Taps cols = enlarging ? makeEnlargingTaps(out.x, out.w, x, scale, width_)
                              : makeTaps(out.x, out.w, x, scale, width_);
  const Taps rows = enlarging ? makeEnlargingTaps(out.y, out.h, y, scale, height_)
                              : makeTaps(out.y, out.h, y, scale, height_);
  // Horizontal pass into floats (source rows × device columns), then vertical.
  std::vector<float> mid(static_cast<size_t>(out.w) * height_ * 4, 0.f);
  for (int sy = 0; sy < height_; ++sy) {
    const uint32_t* src = &pixels_[static_cast<size_t>(sy) * width_];
    float* dst = &mid[static_cast<size_t>(sy) * out.w * 4];
    for (int i = 0; i < out.w; ++i) {
      float a = 0, r = 0, g = 0, b = 0;
      const float* w = &cols.weights[cols.offset[i]];
      for (int k = 0; k < cols.count[i]; ++k) {
        const uint32_t p = src[cols.first[i] + k];
        a += w[k] * (p >> 24), r += w[k] * ((p >> 16) & 255), g += w[k] * ((p >> 8) & 255),
            b += w[k] * (p & 255);
      }
      dst[4 * i] = a, dst[4 * i + 1] = r, dst[4 * i + 2] = g, dst[4 * i + 3] = b;
    }
  }
  out.pixels.assign(static_cast<size_t>(out.w) * out.h, 0);
  for (int j = 0; j < out.h; ++j) {
    const float* w = &rows.weights[rows.offset[j]];
    for (int i = 0; i < out.w; ++i) {
      float c[4] = {0, 0, 0, 0};
      for (int k = 0; k < rows.count[j]; ++k) {
        const float* m = &mid[(static_cast<size_t>(rows.first[j] + k) * out.w + i) * 4];
        for (int ch = 0; ch < 4; ++ch) c[ch] += w[k] * m[ch];
      }
      auto q = [](float v) { return static_cast<uint32_t>(std::clamp(v + 0.5f, 0.f, 255.f)); };
      const uint32_t a = q(c[0]);
      out.pixels[static_cast<size_t>(j) * out.w + i] = (a << 24) | (std::min(q(c[1]), a) << 16) |
                                                       (std::min(q(c[2]), a) << 8) |
                                                       std::min(q(c[3]), a);
    }
  }
  return out;
}

namespace {
std::optional<Image> toImage(const platform::DecodeResult& r) {
  if (r.status != platform::DecodeStatus::Ok) return std::nullopt;
  const auto& d = r.image;
  if (d.width <= 0 || d.height <= 0 || d.rgba.size() < static_cast<size_t>(d.width) * d.height * 4)
    return std::nullopt;
  return Image::fromRgba(d.width, d.height, d.rgba.data());
}
}  // namespace

std::optional<Image> loadImage(std::string_view path) {
  const platform::DecodeResult r = platform::decodeImageFile(path);
  if (r.status == platform::DecodeStatus::Unreadable)
    throw core::Error(core::format("Cannot open file \"%s\". %s", path, r.reason));
  return toImage(r);
}

std::optional<Image> decodeImage(std::string_view bytes) {
  return toImage(platform::decodeImageBytes(bytes));
}

}  // namespace tw::raster
