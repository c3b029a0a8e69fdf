// The element's side of the accessible tree (see Element.h): its
// description and the events it raises. Nothing here runs a handler.
#include "scene/Element.h"
#include "scene/Scene.h"

namespace tw::scene {

namespace {

// A GBK character: one byte, or two when the first is 0x81 or more.
std::size_t gbkCharLength(std::string_view s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) >= 0x81 && at + 1 < s.size() ? 2 : 1;
}

bool isBlank(std::string_view ch) {
  return ch == " " || ch == "\xa1\xa1";
}  // also the ideographic space

}  // namespace

std::string readableName(std::string_view gbk) {
  // The screen spaces some texts out ("保   存", an indented first line); a
  // reader says the words. A run of blanks between two Chinese characters
  // that is wider than one blank is padding and goes; one blank stays (it
  // parts words: "北京 今天"); other runs become one blank; blanks at either
  // end go.
  std::string out;
  std::size_t i = 0;
  bool lastWide = false;
  while (i < gbk.size()) {
    std::size_t run = 0;
    std::size_t j = i;
    while (j < gbk.size()) {
      const std::size_t n = gbkCharLength(gbk, j);
      if (!isBlank(gbk.substr(j, n))) break;
      ++run;
      j += n;
    }
    if (j >= gbk.size()) break;  // trailing blanks
    const std::size_t n = gbkCharLength(gbk, j);
    const bool wide = n == 2;
    if (run > 0 && !out.empty() && !(run > 1 && lastWide && wide)) out += ' ';
    out.append(gbk.substr(j, n));
    lastWide = wide;
    i = j + n;
  }
  return out;
}

platform::AccessibleRole Element::accessibleRole() const {
  if (accessibleRole_) return *accessibleRole_;
  platform::AccessibleDescription d;
  describeAccessible(d);
  return d.role;
}

platform::AccessibleDescription Element::accessibleDescription() const {
  namespace st = platform::accessible_state;
  platform::AccessibleDescription d;
  describeAccessible(d);
  if (accessibleRole_ && *accessibleRole_ != d.role) {
    // Another role brings its own action; only boxes keep a checked state.
    using R = platform::AccessibleRole;
    d.role = *accessibleRole_;
    if (d.role != R::CheckBox && d.role != R::RadioButton) d.states &= ~st::Checked;
    if (d.role == R::PushButton || d.role == R::Link) d.action = platform::AccessibleAction::Press;
  }
  if (accessibleName_) d.name = *accessibleName_;
  d.name = readableName(d.name);
  if (focusable()) d.states |= st::Focusable;
  if (focused()) d.states |= st::Focused;
  if (!effectivelyEnabled()) d.states |= st::Unavailable;
  if (!shown()) d.states |= st::Offscreen;
  d.automationId = name_;
  d.live = accessibleLive_;
  return d;
}

void Element::setAccessibleRole(platform::AccessibleRole role) { accessibleRole_ = role; }

void Element::setAccessibleName(std::string gbk) {
  if (accessibleName_ == gbk) return;
  accessibleName_ = std::move(gbk);
  raiseAccessibleEvent(platform::AccessibleEvent::NameChange);
}

void Element::accessibleTextChanged() {
  if (!accessibleName_) raiseAccessibleEvent(platform::AccessibleEvent::NameChange);
}

void Element::raiseAccessibleEvent(platform::AccessibleEvent event) {
  if (scene_) scene_->accessibleChanged(*this, event);
}

}  // namespace tw::scene
