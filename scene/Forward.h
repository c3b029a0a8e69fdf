#pragma once

namespace tw::scene {

class Element;
class Scene;
class Background;
class Layout;
class Rectangle;
class Text;
class Image;
class CheckBox;
class GlyphCheckBox;
class RadioButton;
class Button;
class Label;
class DropDownList;
class NumberBox;
class HudWindow;
class HudGroupBox;
class FloatAnimation;
class Animator;
class Timer;

}  // namespace tw::scene
