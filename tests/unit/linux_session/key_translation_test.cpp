/*
 * Checks the path of a key press in two stages: a keysym with its modifiers becomes a KeyEvent,
 * and that event then decides whether a character counts as typed and whether the key's release is
 * passed on. The later tests build their events with translateKey, so a fault there can show up in
 * them too. The functions keep no state between the calls made here.
 */
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/linux/session/KeyTranslation.h"

namespace tw::platform::linux_session {
namespace {

// One row of the table: the two inputs, then the expected key and letter. The modifiers are also
// an expected result, since they must reach the event unchanged.
struct KeyCase {
  uint32_t keysym;
  KeyModifiers modifiers;
  Key key;
  // Lower-case letter or digit for access keys; 0 when the key has none.
  char letter;
};

// Both hosts' key presses go through this one function: the keysym is what
// xkbcommon gives for the layout and level in effect.
TEST(KeyTranslationTest, KeysymAndModifiersMakeTheKeyEvent) {
  // Keypad and main keys share one Key value, so callers need not tell them apart. Letters and
  // digits have no Key of their own: they arrive as Key::Other and differ only in the letter
  // field.
  const KeyCase cases[] = {
      {XKB_KEY_Tab, {}, Key::Tab, 0},
      {XKB_KEY_ISO_Left_Tab, {.shift = true}, Key::Tab, 0},  // Shift+Tab's own keysym
      {XKB_KEY_Return, {}, Key::Enter, 0},
      {XKB_KEY_KP_Enter, {}, Key::Enter, 0},
      {XKB_KEY_Escape, {}, Key::Escape, 0},
      {XKB_KEY_space, {}, Key::Space, 0},
      {XKB_KEY_Up, {}, Key::Up, 0},
      {XKB_KEY_KP_Down, {}, Key::Down, 0},  // keypad arrows with Num Lock off
      {XKB_KEY_KP_Left, {}, Key::Left, 0},
      {XKB_KEY_Right, {}, Key::Right, 0},
      {XKB_KEY_BackSpace, {}, Key::Backspace, 0},
      {XKB_KEY_KP_Delete, {}, Key::Delete, 0},
      {XKB_KEY_Home, {}, Key::Home, 0},
      {XKB_KEY_KP_End, {}, Key::End, 0},
      {XKB_KEY_F4, {.alt = true}, Key::F4, 0},
      {XKB_KEY_F10, {.shift = true}, Key::F10, 0},
      {XKB_KEY_F8, {}, Key::Other, 0},
      {XKB_KEY_Menu, {}, Key::Menu, 0},
      {XKB_KEY_Alt_L, {}, Key::Alt, 0},
      {XKB_KEY_Alt_R, {}, Key::Alt, 0},
      {XKB_KEY_a, {.alt = true}, Key::Other, 'a'},
      {XKB_KEY_Z, {.shift = true}, Key::Other, 'z'},  // the letter whatever the shift
      {XKB_KEY_0, {}, Key::Other, '0'},
      {XKB_KEY_9, {.ctrl = true}, Key::Other, '9'},
      {XKB_KEY_parenleft, {.shift = true}, Key::Other, 0},  // Shift+9's symbol: no digit
      {XKB_KEY_Cyrillic_a, {}, Key::Other, 0},  // another layout's letter: no access key
      {XKB_KEY_NoSymbol, {}, Key::Other, 0},
  };
  for (const KeyCase& c : cases) {
    const KeyEvent key = translateKey(c.keysym, c.modifiers);
    // The rows have no names, so a failure is traced by its keysym number.
    SCOPED_TRACE(c.keysym);
    EXPECT_EQ(key.key, c.key);
    EXPECT_EQ(key.letter, c.letter);
    EXPECT_EQ(key.shift, c.modifiers.shift);
    EXPECT_EQ(key.alt, c.modifiers.alt);
    EXPECT_EQ(key.ctrl, c.modifiers.ctrl);
  }
}

TEST(KeyTranslationTest, OnlyPrintableCharactersWithoutAltOrCtrlAreTyped) {
  const KeyEvent plain = translateKey(XKB_KEY_a, {});
  // The character comes from the second argument, not from the event's letter: the same plain key
  // event yields 中 when the input says so.
  EXPECT_EQ(typedCharacter(plain, U'a'), U'a');
  EXPECT_EQ(typedCharacter(plain, U'中'), U'中');
  // Characters beyond the 16-bit range pass whole, as one char32_t and not as a surrogate pair.
  EXPECT_EQ(typedCharacter(plain, 0x20000), char32_t{0x20000});
  EXPECT_EQ(typedCharacter(translateKey(XKB_KEY_space, {}), U' '), U' ');
  EXPECT_FALSE(typedCharacter(translateKey(XKB_KEY_a, {.alt = true}), U'a'));  // an access key
  // Ctrl+C delivers the control character 3, so it is ruled out both by the modifier and by the
  // character itself.
  EXPECT_FALSE(typedCharacter(translateKey(XKB_KEY_c, {.ctrl = true}), 3));
  EXPECT_FALSE(typedCharacter(translateKey(XKB_KEY_Return, {}), U'\r'));
  EXPECT_FALSE(typedCharacter(translateKey(XKB_KEY_BackSpace, {}), 8));
  EXPECT_FALSE(typedCharacter(translateKey(XKB_KEY_Delete, {}), 0x7F));
  // 0 means the key produced no character, as with function keys.
  EXPECT_FALSE(typedCharacter(translateKey(XKB_KEY_F4, {}), 0));
  // One past the last Unicode code point, 0x10FFFF.
  EXPECT_FALSE(typedCharacter(plain, 0x110000));
}

TEST(KeyTranslationTest, OnlyTheAltKeysReleaseIsReported) {
  // Alt is reported even though its own modifier is still set in the event; an ordinary key
  // released while Alt is down is not.
  EXPECT_TRUE(reportsRelease(translateKey(XKB_KEY_Alt_L, {.alt = true})));
  EXPECT_FALSE(reportsRelease(translateKey(XKB_KEY_a, {.alt = true})));
  EXPECT_FALSE(reportsRelease(translateKey(XKB_KEY_Escape, {})));
}

}  // namespace
}  // namespace tw::platform::linux_session
