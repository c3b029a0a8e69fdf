#pragma once

#include <cstdint>
#include <optional>

#include "platform/UiHost.h"

namespace tw::platform::linux_session {

// The modifiers held with a key, however the display protocol reports them
// (X11's state bits, Wayland's xkb modifier state).
struct KeyModifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

// The key event of a pressed key from its keysym (as xkbcommon gives it for
// the layout and level in effect) and the modifiers held.
KeyEvent translateKey(uint32_t keysym, KeyModifiers modifiers);

// The character the press types (xkbcommon's UTF-32 for the key), if any:
// nothing for control characters and while Alt or Ctrl is held (Alt plus a
// key is an access key).
std::optional<char32_t> typedCharacter(const KeyEvent& key, uint32_t utf32);

// Whether a key's release is reported: only the Alt key's (access keys are
// shown while it is held).
inline bool reportsRelease(const KeyEvent& key) { return key.key == Key::Alt; }

}  // namespace tw::platform::linux_session
