#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/WeakSelf.h"
#include "platform/Accessibility.h"
#include "platform/Bitmap.h"
#include "platform/UiHost.h"
#include "scene/Element.h"

namespace tw::raster {
class TextEngine;
}

namespace tw::scene {

// One window's element tree. It composes the tree into a premultiplied image
// only when something changed, shows it through its own host window, and
// routes the window's pointer and key events to the elements: hit testing,
// hover, capture, clicks, focus, tooltips and moving the window by pressing
// where no element takes the pointer.
//
// The tree is laid out in units (the window's size in the options); the
// image is composed at the scale of the window's monitor, and pointer
// positions are turned from device pixels into units before they reach the
// elements. A change of monitor scale composes and presents again at once.
//
// It is its window's accessible tree too: the elements that answer a
// description, each under its nearest described ancestor, siblings in tab
// order, the root standing for the window. Nothing is kept: each question of
// the host walks the elements as they are.
class Scene final : public platform::WindowEvents, public platform::AccessibleTree {
 public:
  using Handler = std::function<void()>;

  // Creates the scene's window (hidden) with these options.
  Scene(platform::UiHost& host, const platform::WindowOptions& options);
  ~Scene() override;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Elements whose parent is the scene.
  template <class T, class... Args>
  T& add(Args&&... args) {
    return root_->add<T>(std::forward<Args>(args)...);
  }
  Element& root() { return *root_; }
  Element* find(std::string_view name) { return root_->find(name); }

  platform::UiHost& host() { return host_; }
  platform::HostWindow& window() { return *window_; }
  platform::Size size() const { return size_; }  // units
  float scale() const { return scale_; }
  // The composed image's size: size() at scale().
  platform::Size deviceSize() const { return platform::deviceSize(size_, scale_); }

  // Enter and leave of the pointer for the whole scene: it enters when it
  // first moves onto a pixel of the window that takes input, and leaves when
  // it moves off the window, onto a fully transparent pixel, or under
  // another window of the program.
  Handler onSceneEnter;
  Handler onSceneLeave;
  Handler onClose;  // the window was asked to close
  bool pointerInside() const { return inside_; }
  // The window lost the keyboard to another window.
  Handler onKeyboardLost;
  // The system's animation or contrast settings changed (appearance()); the
  // scene is composed again after the handler.
  Handler onAppearanceChange;
  // A key that neither an open popup nor the focused element used, before
  // the scene's own keys (Tab, Enter, Escape); true when it was used.
  std::function<bool(platform::KeyEvent)> onUnhandledKey;

  // The system's settings as the window last heard them.
  const platform::Appearance& appearance() const { return appearance_; }

  // Composes the tree and shows the window, so it takes the pointer at once.
  void show();

  // ---- composing
  void invalidate();
  // Composes now when something changed and presents the image. The scene
  // keeps no image between frames: the window has what it shows, and a
  // resting widget should not hold a second copy of it.
  void render();
  // The tree as it stands, composed anew (tests, snapshots).
  platform::Bitmap image();
  int composeCount() const { return composes_; }
  // Composes the tree into `target` regardless of the dirty flag.
  void composeInto(platform::Bitmap& target);

  // ---- input state
  Element* hitTestAt(PointF scenePoint);
  Element* hovered() const { return hovered_; }
  Element* pressedElement() const { return pressed_; }
  Element* focused() const { return focused_; }
  void setFocus(Element* element);
  // Focusable, shown and enabled elements in tab order: siblings by their
  // tab order, each followed by its own subtree; or, with the layout order
  // on, in rows from top to bottom and left to right within a row. A radio
  // group is one stop: its checked button (or its first, when none is).
  std::vector<Element*> tabChain();
  void setTabInLayoutOrder(bool on) { layoutOrder_ = on; }
  // The next (or previous) stop of the tab chain takes the focus, round.
  void focusNext(bool backwards);

  // ---- keyboard
  // Enter presses the default button and Escape the cancel button, wherever
  // the focus is, unless the focused control uses the key itself.
  void setDefaultButton(Element* button) { defaultButton_ = button; }
  void setCancelButton(Element* button) { cancelButton_ = button; }
  // The focus ring shows once the keyboard is used in the window, as the
  // system hides focus marks from pointer users until then.
  bool focusVisible() const { return focusVisible_; }
  void setFocusVisible(bool visible);
  // True while Alt is held: access keys are shown underlined.
  bool accessKeysShown() const { return altHeld_; }
  // An open popup's own keys: while set, every key goes there first.
  void setPopupKeys(std::function<bool(platform::KeyEvent)> keys) { popupKeys_ = std::move(keys); }
  // Where the focus ring goes around an element, in its local units.
  static RectF focusRingBounds(const Element& element);
  bool moving() const { return moving_; }

  // A drop-down list's open popup: closed by a press anywhere in this scene,
  // by the window losing activation and by Escape (handled by the list).
  void setPopupCloser(Handler closer) { popupCloser_ = std::move(closer); }
  void closePopup();

  // Runs `action` as an event handler: an error escaping it is shown in the
  // application's error box and the program goes on.
  void dispatch(const std::function<void()>& action);

  // Standard delay before a hovered element's hint shows.
  static constexpr uint32_t kTooltipDelayMs = 500;

  // platform::WindowEvents
  void onPointerMove(platform::Point client) override;
  void onPointerDown(platform::Point client, platform::MouseButton button) override;
  void onPointerUp(platform::Point client, platform::MouseButton button) override;
  void onPointerLeave() override;
  void onWheel(platform::Point client, int delta) override;
  void onKeyDown(platform::KeyEvent key) override;
  void onChar(char32_t ch) override;
  void onKeyUp(platform::KeyEvent key) override;
  void onFocusLost() override;
  void onCloseRequest() override;
  void onScaleChanged(float scale) override;
  platform::AccessibleTree* accessibleTree() override { return this; }

  // platform::AccessibleTree
  platform::AccessibleId accessibleRoot() override;
  std::optional<platform::AccessibleDescription> describe(platform::AccessibleId id) override;
  platform::AccessibleId accessibleParent(platform::AccessibleId id) override;
  std::vector<platform::AccessibleId> accessibleChildren(platform::AccessibleId id) override;
  platform::AccessibleId accessibleAt(platform::Point client) override;
  platform::AccessibleId accessibleFocus() override;
  bool doAccessibleAction(platform::AccessibleId id) override;
  bool focusAccessible(platform::AccessibleId id) override;
  // The element of a node in the tree now, or null.
  Element* accessibleElement(platform::AccessibleId id);

  void onAppearanceChanged() override;

 private:
  friend class Element;
  void forget(Element* element);
  void setHovered(Element* element);
  void updateHover(PointF scenePoint);
  void startTooltipTimer();
  void stopTooltip();
  void tooltipDue();
  void paintTree(raster::Canvas& canvas, Element& element);
  bool pressAccessKey(char letter);
  void paintFocusRing(raster::Canvas& canvas);
  void setAltHeld(bool held);
  static PointF toLocal(const Element& element, PointF scenePoint);
  // Accessibility (SceneAccessible.cpp).
  void accessibleChanged(Element& element, platform::AccessibleEvent event);
  void postAccessibleAction(platform::AccessibleId id);
  bool isAccessibleNode(const Element& element) const;
  Element* describedAncestorOrSelf(Element* element) const;
  PointF toUnits(platform::Point client) const;

  platform::UiHost& host_;
  platform::Size size_;
  float scale_ = 1;
  std::unique_ptr<Element> root_;
  std::unique_ptr<platform::HostWindow> window_;
  // Guards work posted to the host against a scene that is gone meanwhile.
  core::WeakSelf<Scene> life_{this};

  bool dirty_ = true;
  bool renderPosted_ = false;
  int composes_ = 0;

  bool inside_ = false;
  PointF pointer_;                 // units
  platform::Point pointerDevice_;  // client device pixels
  Element* hovered_ = nullptr;
  Element* pressed_ = nullptr;
  Element* clickTarget_ = nullptr;  // cleared when the element goes away
  platform::MouseButton pressButton_ = platform::MouseButton::Left;
  Element* focused_ = nullptr;
  int buttonsDown_ = 0;
  bool moving_ = false;
  platform::Point moveOrigin_;

  platform::UiHost::TimerId tooltipTimer_ = 0;
  bool tooltipShown_ = false;
  Handler popupCloser_;
  std::function<bool(platform::KeyEvent)> popupKeys_;

  platform::Appearance appearance_;
  bool layoutOrder_ = false;
  bool focusVisible_ = false;
  bool altHeld_ = false;
  Element* defaultButton_ = nullptr;
  Element* cancelButton_ = nullptr;
};

// Puts elements in reading order: rows from top to bottom (an element whose
// top lies within half the height of a row's first element joins that row),
// left to right within a row.
void sortByLayout(std::vector<Element*>& elements);

// The glyph outlines and masks shared by every scene of the program.
raster::TextEngine& sharedTextEngine();

}  // namespace tw::scene
