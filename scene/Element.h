#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/UiHost.h"
#include "scene/Forward.h"
#include "scene/raster/Forward.h"
#include "scene/raster/Geometry.h"

namespace tw::scene {

using raster::PointF;
using raster::RectF;

enum class ElementKind {
  Background,
  Layout,
  Rectangle,
  Text,
  Image,
  GlyphCheckBox,
  CheckBox,
  RadioButton,
  Button,
  Label,
  DropDownList,
  NumberBox,
  HudWindow,
  HudGroupBox,
  FloatAnimation,
};

// A node of a scene: a named box relative to its parent, drawn after its
// parent and below its later siblings. The tree owns its nodes; an element is
// made with add<T>() on its parent or on the scene.
class Element {
 public:
  using Handler = std::function<void()>;
  using MoveHandler = std::function<void(PointF local)>;

  Element(ElementKind kind, std::string name);
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // ---- tree
  template <class T, class... Args>
  T& add(Args&&... args) {
    auto child = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *child;
    adopt(std::move(child));
    return ref;
  }
  Element& adopt(std::unique_ptr<Element> child);
  Element* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Element>>& children() const { return children_; }
  Scene* scene() const { return scene_; }
  // The first element of this name in this subtree, depth first (this one included).
  Element* find(std::string_view name);

  const std::string& name() const { return name_; }
  ElementKind kind() const { return kind_; }

  // ---- geometry, in pixels relative to the parent
  PointF position() const { return position_; }
  void setPosition(float x, float y);
  PointF size() const { return size_; }
  float width() const { return size_.x; }
  float height() const { return size_.y; }
  void setSize(float w, float h);
  void setBounds(float x, float y, float w, float h);
  RectF localBounds() const { return {0, 0, size_.x, size_.y}; }
  // Top-left corner in the scene's (the window's client) coordinates.
  PointF scenePosition() const;
  virtual bool contains(PointF local) const;

  // ---- state
  bool visible() const { return visible_; }
  void setVisible(bool visible);
  // Visible itself and every ancestor too.
  bool shown() const;
  bool hitTest() const { return hitTest_; }
  void setHitTest(bool on);
  float opacity() const { return opacity_; }
  void setOpacity(float opacity);
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Enabled itself and every ancestor too.
  bool effectivelyEnabled() const;

  int tabOrder() const { return tabOrder_; }
  void setTabOrder(int order) { tabOrder_ = order; }
  // Tooltip text, GBK; empty shows none.
  const std::string& hint() const { return hint_; }
  void setHint(std::string hint) { hint_ = std::move(hint); }
  platform::Cursor cursor() const { return cursor_; }
  void setCursor(platform::Cursor cursor) { cursor_ = cursor; }

  bool hovered() const;
  bool pressed() const;
  bool focused() const;
  void setFocus();
  virtual bool focusable() const { return false; }

  // ---- events, run on the user-interface thread
  MoveHandler onMouseMove;
  Handler onMouseEnter;
  Handler onMouseLeave;
  Handler onClick;

  // Marks the scene for composing again.
  void invalidate();

  // ---- accessibility: what assistive technology reads (docs/accessibility.md)
  platform::AccessibleId accessibleId() const { return accessibleId_; }
  // The kind's own description with this element's overrides and its states;
  // the bounds are left to the scene, which knows the scale.
  platform::AccessibleDescription accessibleDescription() const;
  platform::AccessibleRole accessibleRole() const;
  // Replaces the kind's role; None leaves the element out (its described
  // children then belong to its nearest described ancestor).
  void setAccessibleRole(platform::AccessibleRole role);
  // Replaces the kind's name (GBK) and says so when it differs; the owner
  // composes one name from several texts this way.
  void setAccessibleName(std::string gbk);
  // Kept in the tree while hidden (marked offscreen), its action still
  // working: the widget's strip fades out but its buttons stay usable.
  void setAccessibleWhenHidden(bool on) { accessibleWhenHidden_ = on; }
  bool accessibleWhenHidden() const { return accessibleWhenHidden_; }
  // Its name is a live region: changes the user asked for are spoken.
  void setAccessibleLive(bool on) { accessibleLive_ = on; }
  // Tells the window's host that this node changed, when it is in the tree.
  void raiseAccessibleEvent(platform::AccessibleEvent event);
  // What an assistive client's "default action" does; the base clicks.
  // False when the element has no action.
  virtual bool doAccessibleAction();

  // ---- what the scene calls
  // Draws this element alone in its local coordinates; children follow.
  virtual void paint(raster::Canvas& canvas) {}
  virtual void pointerEnter();
  virtual void pointerLeave();
  // True for elements that look different under the pointer: the scene is
  // composed again when the pointer comes and goes.
  virtual bool drawsHover() const { return false; }
  virtual void pointerMove(PointF local);
  virtual void pointerDown(PointF local, platform::MouseButton button) {}
  virtual void pointerUp(PointF local, platform::MouseButton button) {}
  // A primary press and release over this element.
  virtual void click();
  // A turn of the wheel over this element; positive away from the user.
  virtual void wheel(int delta) {}
  // True when the key was used.
  virtual bool keyDown(platform::KeyEvent key) { return false; }
  virtual bool charTyped(char32_t ch) { return false; }
  virtual void focusChanged(bool focused) { invalidate(); }

  // ---- access keys: Alt plus a letter
  // 'a' to 'z', shown underlined after the text while Alt is held; 0 for none.
  char accessKey() const { return accessKey_; }
  void setAccessKey(char letter) { accessKey_ = letter; }
  // The control a label's access key acts on; it lives as long as the label.
  Element* accessTarget() const { return accessTarget_; }
  void setAccessTarget(Element* target) { accessTarget_ = target; }
  // The access key was pressed: the target (or this element) takes the focus.
  // Check boxes also invert, radio buttons check and buttons press.
  virtual void accessKeyPressed();

 protected:
  // This element or one of its ancestors changed its visible flag.
  virtual void shownChanged(bool shown) {}
  virtual void attached() {}
  virtual void resized() {}
  // The kind's own role, name, value, states and action; the base answers nothing.
  virtual void describeAccessible(platform::AccessibleDescription& d) const {}
  // A text the kind names itself with changed: a name change, unless the
  // owner named the element.
  void accessibleTextChanged();

 private:
  friend class Scene;
  void setScene(Scene* scene);
  void notifyShown(bool shown);

  ElementKind kind_;
  std::string name_;
  Element* parent_ = nullptr;
  Scene* scene_ = nullptr;
  std::vector<std::unique_ptr<Element>> children_;
  PointF position_;
  PointF size_;
  bool visible_ = true;
  bool hitTest_ = true;
  bool enabled_ = true;
  float opacity_ = 1;
  int tabOrder_ = 0;
  char accessKey_ = 0;
  Element* accessTarget_ = nullptr;
  std::string hint_;
  platform::Cursor cursor_ = platform::Cursor::Arrow;
  platform::AccessibleId accessibleId_;
  std::optional<platform::AccessibleRole> accessibleRole_;
  std::optional<std::string> accessibleName_;
  bool accessibleWhenHidden_ = false;
  bool accessibleLive_ = false;
};

// A name as a person reads it (GBK): the screen's layout padding between
// characters ("保   存") and at either end removed; single blanks kept.
std::string readableName(std::string_view gbk);

}  // namespace tw::scene
