#pragma once

namespace tw::raster {

struct Color;
struct PointF;
struct RectF;
struct IntRect;
struct CornerRadii;
struct GradientStop;
struct Paint;
class Path;
enum class FillRule;
enum class HAlign;
enum class VAlign;
struct Font;
struct TextStyle;
struct Shadow;
struct Glow;
class Image;
class TextEngine;
struct TextLayout;
class Canvas;

}  // namespace tw::raster
