/*
 * Turns node ids into object paths and back, names roles, cleans text for the bus and moves
 * rectangles into the frame a client asks for. Each function works from its arguments alone and
 * keeps no state. objectPath and nodeOfPath must stay exact inverses, because a client hands back
 * the paths it was given.
 */
#include "platform/linux/x11/AtSpiTypes.h"

#include <charconv>

namespace tw::platform::x11::atspi {

std::string objectPath(uint32_t id) {
  if (id == kRootId) return kRootPath;
  return kPathPrefix + std::to_string(id);
}

std::optional<uint32_t> nodeOfPath(std::string_view path) {
  if (path == kRootPath) return kRootId;
  const std::string_view prefix = kPathPrefix;
  if (!path.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = path.substr(prefix.size());
  // The largest uint32_t, 4294967295, has ten digits, so anything longer is out. "7" passes and
  // "007" does not, which keeps one path per node.
  if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0'))
    return std::nullopt;
  uint32_t id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars reports a ten-digit number that is too large, such as 9999999999, and stops early
  // at trailing text, as in "12x". Zero is refused because the root is reached by its own path
  // alone.
  if (error != std::errc() || end != digits.data() + digits.size() || id == kRootId)
    return std::nullopt;
  return id;
}

std::string_view roleName(uint32_t role) {
  switch (role) {
    case kRoleAlert:
      return "alert";
    case kRoleCheckBox:
      return "check box";
    case kRoleComboBox:
      return "combo box";
    case kRoleDialog:
      return "dialog";
    case kRoleFrame:
      return "frame";
    case kRoleImage:
      return "image";
    case kRoleLabel:
      return "label";
    case kRoleList:
      return "list";
    case kRoleListItem:
      return "list item";
    case kRoleMenu:
      return "menu";
    case kRoleMenuItem:
      return "menu item";
    case kRolePanel:
      return "panel";
    case kRolePushButton:
      return "push button";
    case kRoleRadioButton:
      return "radio button";
    case kRoleSpinButton:
      return "spin button";
    case kRoleText:
      return "text";
    case kRoleToolBar:
      return "tool bar";
    case kRoleWindow:
      return "window";
    case kRoleApplication:
      return "application";
    case kRoleLink:
      return "link";
    case kRoleListBox:
      return "list box";
    case kRoleGrouping:
      return "grouping";
    case kRoleStatic:
      return "static";
    // Covers kRoleInvalid too, so a role without a case still gets a name.
    default:
      return "unknown";
  }
}

std::string busText(std::string_view text) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x01 && b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Lengths and lowest code points of the well-formed sequences (RFC 3629).
    const int extra = (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    // Keeps the payload bits of the first byte; each following byte adds six. For E2 82 AC that is
    // 0x2, then 0x82, then 0x20AC, the euro sign. With extra at -1 the result is meaningless and
    // goes unused.
    char32_t c = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra > 0;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + static_cast<std::size_t>(k) >= text.size()) {
        ok = false;
        break;
      }
      const auto t = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      ok = (t & 0xC0) == 0x80;
      c = (c << 6) | (t & 0x3F);
    }
    static constexpr char32_t kLowest[] = {0, 0x80, 0x800, 0x10000};
    // The ok test must come first, since extra may be -1 and would index before the table. The
    // lowest value rejects overlong forms: C0 80 decodes to 0, below 0x80.
    ok = ok && c >= kLowest[extra] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (ok) {
      out.append(text.substr(i, static_cast<std::size_t>(extra) + 1));
      i += static_cast<std::size_t>(extra) + 1;
    } else {
      out += kReplacement;
      // Skips one byte, not the whole expected length, so a good character after a cut sequence
      // survives: E2 41 gives U+FFFD and then "A".
      ++i;
    }
  }
  return out;
}

std::vector<int32_t> extentsIn(const Rect& bounds, uint32_t kind, const Rect& window,
                               const Rect& parent) {
  // Moves the origin and leaves the size alone. Bounds starting at (110, 70) in a window at (100,
  // 50) come out at (10, 20); for the screen kind both offsets stay 0.
  int dx = 0, dy = 0;
  if (kind == static_cast<uint32_t>(CoordType::Window)) {
    dx = window.left;
    dy = window.top;
  } else if (kind == static_cast<uint32_t>(CoordType::Parent)) {
    dx = parent.left;
    dy = parent.top;
  }
  return {bounds.left - dx, bounds.top - dy, bounds.width(), bounds.height()};
}

}  // namespace tw::platform::x11::atspi
