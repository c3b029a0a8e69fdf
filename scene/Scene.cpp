#include "scene/Scene.h"

#include <algorithm>
#include <cmath>

#include "platform/Gbk.h"
#include "scene/ErrorBox.h"
#include "scene/RadioButton.h"
#include "scene/Theme.h"
#include "scene/raster/Canvas.h"
#include "scene/raster/TextEngine.h"

namespace tw::scene {

namespace {
bool isWithin(const Element* element, const Element* ancestor) {
  for (const Element* e = element; e; e = e->parent())
    if (e == ancestor) return true;
  return false;
}

Element* hitIn(Element& e, PointF local) {
  // An invisible element and its children are not hit; neither is a disabled
  // control, whose press lands on what lies beneath it.
  if (!e.visible() || !e.enabled()) return nullptr;
  const auto& kids = e.children();
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    Element& c = **it;
    if (Element* hit = hitIn(c, {local.x - c.position().x, local.y - c.position().y})) return hit;
  }
  if (e.hitTest() && e.contains(local)) return &e;
  return nullptr;
}

bool isTabStop(Element& e) {
  if (!e.focusable()) return false;
  if (e.kind() == ElementKind::RadioButton) return static_cast<RadioButton&>(e).isGroupStop();
  return true;
}

void collectTabChain(Element& e, std::vector<Element*>& out) {
  std::vector<Element*> kids;
  for (auto& c : e.children())
    if (c->visible() && c->enabled()) kids.push_back(c.get());
  std::stable_sort(kids.begin(), kids.end(),
                   [](Element* a, Element* b) { return a->tabOrder() < b->tabOrder(); });
  for (Element* c : kids) {
    if (isTabStop(*c)) out.push_back(c);
    collectTabChain(*c, out);
  }
}

bool inTree(const Element& e, const Element* wanted) {
  if (&e == wanted) return true;
  for (auto& c : e.children())
    if (inTree(*c, wanted)) return true;
  return false;
}

Element* findAccessKey(Element& e, char letter) {
  if (!e.visible() || !e.enabled()) return nullptr;
  if (e.accessKey() == letter) return &e;
  for (auto& c : e.children())
    if (Element* found = findAccessKey(*c, letter)) return found;
  return nullptr;
}
}  // namespace

void sortByLayout(std::vector<Element*>& elements) {
  // Rows first: an element whose top lies within half the height of the
  // row's first element joins that row; then left to right within each row.
  std::stable_sort(elements.begin(), elements.end(), [](Element* a, Element* b) {
    return a->scenePosition().y < b->scenePosition().y;
  });
  size_t rowStart = 0;
  while (rowStart < elements.size()) {
    const float top = elements[rowStart]->scenePosition().y;
    const float reach = top + elements[rowStart]->height() / 2;
    size_t rowEnd = rowStart + 1;
    while (rowEnd < elements.size() && elements[rowEnd]->scenePosition().y < reach) ++rowEnd;
    std::stable_sort(
        elements.begin() + static_cast<std::ptrdiff_t>(rowStart),
        elements.begin() + static_cast<std::ptrdiff_t>(rowEnd),
        [](Element* a, Element* b) { return a->scenePosition().x < b->scenePosition().x; });
    rowStart = rowEnd;
  }
}

raster::TextEngine& sharedTextEngine() {
  static raster::TextEngine engine;
  return engine;
}

Scene::Scene(platform::UiHost& host, const platform::WindowOptions& options)
    : host_(host), size_(options.size) {
  root_ = std::make_unique<Element>(ElementKind::Layout, std::string());
  root_->setSize(static_cast<float>(size_.width), static_cast<float>(size_.height));
  root_->setScene(this);
  // The window as assistive technology sees it: named with its title; a
  // dialog's owner makes it a dialog.
  root_->setAccessibleRole(options.popup ? platform::AccessibleRole::List
                                         : platform::AccessibleRole::Window);
  root_->setAccessibleName(platform::unicodeToGbk(options.caption));
  window_ = host_.createWindow(options, *this);
  scale_ = window_->scale();
  appearance_ = host_.appearance();
  invalidate();
}

Scene::~Scene() {
  stopTooltip();
  popupCloser_ = nullptr;
  life_.reset();
  root_.reset();
  window_.reset();
}

// ---- composing ------------------------------------------------------------

void Scene::invalidate() {
  dirty_ = true;
  if (renderPosted_) return;
  renderPosted_ = true;
  // Composing waits for the queue, so a burst of changes is drawn once.
  host_.post([weak = life_.weak()] {
    if (auto self = weak.lock()) {
      self->renderPosted_ = false;
      self->render();
    }
  });
}

void Scene::show() {
  render();
  window_->show();
}

void Scene::render() {
  if (!dirty_) return;
  dirty_ = false;
  platform::Bitmap image;
  composeInto(image);
  ++composes_;
  window_->present(image);
}

platform::Bitmap Scene::image() {
  platform::Bitmap image;
  composeInto(image);
  return image;
}

void Scene::composeInto(platform::Bitmap& target) {
  const platform::Size device = deviceSize();
  if (target.width != device.width || target.height != device.height)
    target = platform::Bitmap(device.width, device.height);
  raster::Canvas canvas(target, sharedTextEngine(), scale_);
  canvas.clear();
  paintTree(canvas, *root_);
  paintFocusRing(canvas);
}

RectF Scene::focusRingBounds(const Element& element) {
  // Just outside the control, so the ring never covers what it marks.
  return element.localBounds().inset(-2);
}

void Scene::paintFocusRing(raster::Canvas& canvas) {
  if (!focusVisible_ || !focused_ || !focused_->shown()) return;
  const PointF at = focused_->scenePosition();
  RectF ring = focusRingBounds(*focused_);
  ring = {ring.x + at.x, ring.y + at.y, ring.w, ring.h};
  canvas.save();
  canvas.strokeRectInside(ring, raster::CornerRadii::all(3), 2,
                          raster::Paint::solid(theme::palette(appearance_).focus));
  canvas.restore();
}

void Scene::paintTree(raster::Canvas& canvas, Element& e) {
  if (!e.visible() || e.opacity() <= 0) return;
  canvas.save();
  canvas.translate(e.position().x, e.position().y);
  // Opacity applies to the element and its children together, so overlapping
  // children do not show through each other.
  const bool layer = e.opacity() < 1;
  if (layer) canvas.beginLayer();
  e.paint(canvas);
  for (auto& c : e.children()) paintTree(canvas, *c);
  if (layer) canvas.endLayer(e.opacity());
  canvas.restore();
}

// ---- hit testing, hover, focus ---------------------------------------------

Element* Scene::hitTestAt(PointF p) { return hitIn(*root_, p); }

PointF Scene::toLocal(const Element& element, PointF p) {
  PointF at = element.scenePosition();
  return {p.x - at.x, p.y - at.y};
}

PointF Scene::toUnits(platform::Point client) const {
  // The centre of the device pixel, so a pixel belongs to the element that
  // covers most of it as drawn. At 1 a pixel and a unit are one.
  if (scale_ == 1) return {static_cast<float>(client.x), static_cast<float>(client.y)};
  return {(static_cast<float>(client.x) + 0.5f) / scale_,
          (static_cast<float>(client.y) + 0.5f) / scale_};
}

void Scene::forget(Element* e) {
  if (hovered_ && isWithin(hovered_, e)) {
    hovered_ = nullptr;
    stopTooltip();
  }
  if (pressed_ && isWithin(pressed_, e)) pressed_ = nullptr;
  if (clickTarget_ && isWithin(clickTarget_, e)) clickTarget_ = nullptr;
  if (focused_ && isWithin(focused_, e)) focused_ = nullptr;
}

void Scene::setHovered(Element* element) {
  if (element == hovered_) return;
  Element* old = hovered_;
  hovered_ = element;
  stopTooltip();
  if (old) old->pointerLeave();
  if (hovered_ != element) return;  // the leave handler changed the tree
  if (element) element->pointerEnter();
  window_->setCursor(hovered_ ? hovered_->cursor() : platform::Cursor::Arrow);
  if (hovered_ && !hovered_->hint().empty()) startTooltipTimer();
}

void Scene::updateHover(PointF p) { setHovered(hitTestAt(p)); }

void Scene::setFocus(Element* element) {
  if (element == focused_) return;
  Element* old = focused_;
  focused_ = element;
  if (old) old->focusChanged(false);
  if (element && focused_ == element) {
    element->focusChanged(true);
    if (focused_ == element) element->raiseAccessibleEvent(platform::AccessibleEvent::Focus);
  }
}

std::vector<Element*> Scene::tabChain() {
  std::vector<Element*> chain;
  collectTabChain(*root_, chain);
  if (layoutOrder_) sortByLayout(chain);
  return chain;
}

void Scene::setFocusVisible(bool visible) {
  if (focusVisible_ == visible) return;
  focusVisible_ = visible;
  if (focused_) invalidate();
}

void Scene::setAltHeld(bool held) {
  if (altHeld_ == held) return;
  altHeld_ = held;
  invalidate();
}

bool Scene::pressAccessKey(char letter) {
  Element* target = findAccessKey(*root_, letter);
  if (!target || !target->effectivelyEnabled()) return false;
  closePopup();
  target->accessKeyPressed();
  return true;
}

void Scene::focusNext(bool backwards) {
  closePopup();
  auto chain = tabChain();
  if (chain.empty()) return;
  auto it = std::find(chain.begin(), chain.end(), focused_);
  size_t n = chain.size();
  size_t next;
  if (it == chain.end()) {
    next = backwards ? n - 1 : 0;
  } else {
    size_t at = static_cast<size_t>(it - chain.begin());
    next = backwards ? (at + n - 1) % n : (at + 1) % n;
  }
  setFocus(chain[next]);
}

// ---- tooltips -----------------------------------------------------------------

void Scene::startTooltipTimer() {
  tooltipTimer_ = host_.startTimer(kTooltipDelayMs, [weak = life_.weak()] {
    if (auto self = weak.lock()) self->tooltipDue();
  });
}

void Scene::tooltipDue() {
  if (tooltipTimer_) host_.stopTimer(tooltipTimer_);
  tooltipTimer_ = 0;
  if (!hovered_ || pressed_ || !hovered_->effectivelyEnabled() || hovered_->hint().empty()) return;
  // Below the pointer, where the standard tooltip appears.
  window_->showTooltip(platform::gbkToUnicode(hovered_->hint()),
                       {pointerDevice_.x, pointerDevice_.y + platform::deviceLength(20, scale_)});
  tooltipShown_ = true;
}

void Scene::stopTooltip() {
  if (tooltipTimer_) host_.stopTimer(tooltipTimer_);
  tooltipTimer_ = 0;
  if (tooltipShown_ && window_) window_->hideTooltip();
  tooltipShown_ = false;
}

void Scene::closePopup() {
  if (!popupCloser_) return;
  Handler closer = std::move(popupCloser_);
  popupCloser_ = nullptr;
  closer();
}

void Scene::dispatch(const std::function<void()>& action) {
  runGuarded(host_, window_.get(), action);
}

void Scene::postAccessibleAction(platform::AccessibleId id) {
  // Later, on the queue: the client's call returns first, so an action that
  // runs a modal dialog does not hold the client (or its process) meanwhile.
  // Here, not beside the tree: what the action throws unwinds through this.
  host_.post([weak = life_.weak(), id] {
    auto self = weak.lock();
    if (!self) return;
    if (Element* target = self->accessibleElement(id))
      self->dispatch([target] { target->doAccessibleAction(); });
  });
}

// ---- window events --------------------------------------------------------------

void Scene::onPointerMove(platform::Point client) {
  dispatch([&] {
    const PointF p = toUnits(client);
    pointer_ = p;
    pointerDevice_ = client;
    if (!inside_) {
      inside_ = true;
      if (onSceneEnter) onSceneEnter();
    }
    if (moving_) {
      // The grabbed point stays under the pointer: the window moves by how far
      // the pointer is from where it was pressed, in client coordinates.
      platform::Point at = window_->position();
      window_->move({at.x + client.x - moveOrigin_.x, at.y + client.y - moveOrigin_.y});
      return;
    }
    if (pressed_) {
      // The pressed element keeps the pointer until the buttons are up.
      pressed_->pointerMove(toLocal(*pressed_, p));
      return;
    }
    updateHover(p);
    if (hovered_) hovered_->pointerMove(toLocal(*hovered_, p));
  });
}

void Scene::onPointerDown(platform::Point client, platform::MouseButton button) {
  dispatch([&] {
    const PointF p = toUnits(client);
    pointer_ = p;
    pointerDevice_ = client;
    ++buttonsDown_;
    stopTooltip();
    if (popupCloser_) {
      // Like a standard drop-down, the press that closes an open list does nothing else.
      closePopup();
      return;
    }
    if (moving_ || pressed_) return;  // a second button while the first is held
    Element* target = hitTestAt(p);
    pressButton_ = button;
    window_->setPointerCapture(true);
    if (!target) {
      moving_ = true;
      moveOrigin_ = client;
      return;
    }
    setHovered(target);
    pressed_ = target;
    if (button == platform::MouseButton::Left) {
      Element* f = target;
      while (f && !f->focusable()) f = f->parent();
      if (f) setFocus(f);
    }
    if (pressed_) pressed_->pointerDown(toLocal(*pressed_, p), button);
  });
}

void Scene::onPointerUp(platform::Point client, platform::MouseButton button) {
  dispatch([&] {
    const PointF p = toUnits(client);
    pointer_ = p;
    pointerDevice_ = client;
    buttonsDown_ = std::max(0, buttonsDown_ - 1);
    if (buttonsDown_ == 0) window_->setPointerCapture(false);
    if (moving_) {
      if (button == pressButton_ || buttonsDown_ == 0) moving_ = false;
      return;
    }
    if (!pressed_ || button != pressButton_) return;
    Element* target = pressed_;
    const bool isClick = button == platform::MouseButton::Left && hitTestAt(p) == target;
    pressed_ = nullptr;
    clickTarget_ = target;
    target->pointerUp(toLocal(*target, p), button);
    if (clickTarget_) clickTarget_->invalidate();
    updateHover(p);
    // The click's action runs last: it may open a modal window or close this one.
    Element* clicked = clickTarget_;
    clickTarget_ = nullptr;
    if (isClick && clicked && clicked->shown() && clicked->effectivelyEnabled()) clicked->click();
  });
}

void Scene::onPointerLeave() {
  dispatch([&] {
    stopTooltip();
    if (!moving_ && !pressed_) setHovered(nullptr);
    if (inside_) {
      inside_ = false;
      if (onSceneLeave) onSceneLeave();
    }
  });
}

void Scene::onWheel(platform::Point client, int delta) {
  dispatch([&] {
    const PointF p = toUnits(client);
    for (Element* e = hitTestAt(p); e; e = e->parent()) {
      if (e->effectivelyEnabled()) {
        e->wheel(delta);
        return;
      }
    }
  });
}

void Scene::onKeyDown(platform::KeyEvent key) {
  using platform::Key;
  dispatch([&] {
    stopTooltip();
    setFocusVisible(true);
    if (key.key == Key::Alt) {
      setAltHeld(true);
      return;
    }
    if (popupKeys_ && popupKeys_(key)) return;
    if (key.alt && key.letter && pressAccessKey(key.letter)) return;
    if (focused_ && focused_->keyDown(key)) return;
    if (key.key == Key::Escape && popupCloser_) {
      closePopup();
      return;
    }
    if (onUnhandledKey && onUnhandledKey(key)) return;
    if (key.alt || key.ctrl) return;
    // The buttons are looked for in the tree at each press: either may be gone by now.
    auto usable = [this](Element* e) {
      return e && inTree(*root_, e) && e->shown() && e->effectivelyEnabled();
    };
    switch (key.key) {
      case Key::Tab:
        focusNext(key.shift);
        break;
      case Key::Enter:
        if (usable(defaultButton_)) defaultButton_->click();
        break;
      case Key::Escape:
        if (usable(cancelButton_)) cancelButton_->click();
        break;
      default:
        break;
    }
  });
}

void Scene::onKeyUp(platform::KeyEvent key) {
  dispatch([&] {
    if (key.key == platform::Key::Alt) setAltHeld(false);
  });
}

void Scene::onAppearanceChanged() {
  dispatch([&] {
    appearance_ = host_.appearance();
    if (onAppearanceChange) onAppearanceChange();
    dirty_ = true;
    render();
  });
}

void Scene::onChar(char32_t ch) {
  dispatch([&] {
    if (focused_) focused_->charTyped(ch);
  });
}

void Scene::onFocusLost() {
  dispatch([&] {
    stopTooltip();
    closePopup();
    moving_ = false;
    setAltHeld(false);
    if (onKeyboardLost) onKeyboardLost();
  });
}

void Scene::onScaleChanged(float scale) {
  dispatch([&] {
    if (!(scale > 0) || scale == scale_) return;
    // A drag goes on across monitors: the grabbed point, in client pixels,
    // is where it was in the window's units.
    if (moving_)
      moveOrigin_ = {static_cast<int>(std::lround(moveOrigin_.x * scale / scale_)),
                     static_cast<int>(std::lround(moveOrigin_.y * scale / scale_))};
    scale_ = scale;
    dirty_ = true;
    render();
  });
}

void Scene::onCloseRequest() {
  dispatch([&] {
    if (onClose) onClose();
  });
}

}  // namespace tw::scene
