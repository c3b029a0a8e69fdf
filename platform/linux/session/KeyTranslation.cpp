#include "platform/linux/session/KeyTranslation.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace tw::platform::linux_session {

namespace {

Key keyOf(uint32_t sym) {
  switch (sym) {
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
      return Key::Tab;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
      return Key::Enter;
    case XKB_KEY_Escape:
      return Key::Escape;
    case XKB_KEY_space:
      return Key::Space;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
      return Key::Up;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
      return Key::Down;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
      return Key::Left;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
      return Key::Right;
    case XKB_KEY_BackSpace:
      return Key::Backspace;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
      return Key::Delete;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
      return Key::Home;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
      return Key::End;
    case XKB_KEY_F4:
      return Key::F4;
    case XKB_KEY_F10:
      return Key::F10;
    case XKB_KEY_Menu:
      return Key::Menu;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
      return Key::Alt;
    default:
      return Key::Other;
  }
}

char letterOf(uint32_t sym) {
  if (sym >= XKB_KEY_a && sym <= XKB_KEY_z) return static_cast<char>('a' + (sym - XKB_KEY_a));
  if (sym >= XKB_KEY_A && sym <= XKB_KEY_Z) return static_cast<char>('a' + (sym - XKB_KEY_A));
  if (sym >= XKB_KEY_0 && sym <= XKB_KEY_9) return static_cast<char>('0' + (sym - XKB_KEY_0));
  return 0;
}

}  // namespace

KeyEvent translateKey(uint32_t keysym, KeyModifiers modifiers) {
  KeyEvent key;
  key.key = keyOf(keysym);
  key.shift = modifiers.shift;
  key.alt = modifiers.alt;
  key.ctrl = modifiers.ctrl;
  key.letter = letterOf(keysym);
  return key;
}

std::optional<char32_t> typedCharacter(const KeyEvent& key, uint32_t utf32) {
  if (key.alt || key.ctrl) return std::nullopt;
  if (utf32 < 0x20 || utf32 == 0x7F || utf32 > 0x10FFFF) return std::nullopt;
  return static_cast<char32_t>(utf32);
}

}  // namespace tw::platform::linux_session
