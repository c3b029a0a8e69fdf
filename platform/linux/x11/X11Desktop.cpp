/*
 * Provides desktop services on X11: a single-instance lock, waking the running copy, a global hot
 * key, an autostart entry and opening web addresses. The lock lives as long as its file
 * descriptor, which the destructor closes; another copy can reach the running one through the
 * owner of an X selection. The hot key's code, modifiers and handler are set together once all
 * grabs succeed, and releaseHotKey clears them together. Of the registry calls, just the autostart
 * value has a meaning here, as a desktop entry file.
 */
#include "platform/linux/x11/X11Desktop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/Utf8Encode.h"
#include "platform/linux/session/PageRelease.h"
#include "platform/linux/x11/X11Support.h"
#include "platform/linux/x11/X11UiHost.h"
#include "platform/linux/x11/X11Window.h"

extern char** environ;

namespace tw::platform::x11 {

namespace {

constexpr char kLockName[] = "tolvane-weather.lock";
constexpr char kAutostartName[] = "tolvane-weather.desktop";
// Names both the selection that marks the running copy and the type of the message sent to its
// owner, so the two sides must agree on it.
constexpr char kActivateAtom[] = "_TOLVANE_WEATHER_ACTIVATE";

// Compared without regard to case, as Windows treats registry names.
bool isAutostartValue(std::string_view keyPath, std::string_view valueName) {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  return lower(keyPath) == lower(kRunKeyPath) && lower(valueName) == lower(kAutostartValueName);
}

// mkdir -p; true when the folder exists afterwards.
bool makeFolders(const std::string& path) {
  // Starting at 1 skips the leading slash. "/a/b" makes "/a" at the second slash and "/a/b" when
  // the end of the string is reached.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // mkdir also gives EEXIST when a plain file has the name, so the result must be checked to be a
  // folder.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The keycode that gives `sym` on the first level of some group.
xcb_keycode_t keycodeOf(xkb_keymap* keymap, xkb_keysym_t sym) {
  for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); kc <= xkb_keymap_max_keycode(keymap);
       ++kc) {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, kc);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
      const xkb_keysym_t* syms = nullptr;
      // Level 0 is the key without Shift, so a letter has to be asked for by its lower-case
      // symbol.
      const int n = xkb_keymap_key_get_syms_by_level(keymap, kc, layout, 0, &syms);
      // Core X keycodes are eight bits wide while xkb's may be larger; a key above 255 could not
      // be grabbed and is passed over.
      for (int i = 0; i < n; ++i)
        if (syms[i] == sym && kc <= 255) return static_cast<xcb_keycode_t>(kc);
    }
  }
  return 0;
}

// The modifier bit (Mod1..Mod5) that a key giving `sym` sets; 0 when none.
uint16_t modifierOf(xcb_connection_t* c, xkb_keymap* keymap, xkb_keysym_t sym) {
  const xcb_keycode_t code = keycodeOf(keymap, sym);
  if (!code) return 0;
  auto* reply = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (!reply) return 0;
  uint16_t mask = 0;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
  const int per = reply->keycodes_per_modifier;
  // The reply is eight rows of `per` keycodes, in the order Shift, Lock, Control, Mod1 to Mod5.
  // With four per row, index 17 lies in row 4, which is Mod2 and gives the mask 0x10.
  for (int mod = 0; mod < 8 && !mask; ++mod)
    for (int i = 0; i < per; ++i)
      if (codes[mod * per + i] == code) mask = static_cast<uint16_t>(1u << mod);
  free(reply);
  return mask;
}

}  // namespace

X11Desktop::~X11Desktop() {
  releaseHotKey();
  // Closing the descriptor also gives up the flock, so another copy can start from here on.
  if (lockFd_ >= 0) close(lockFd_);
}

// False means one thing, that another process holds the lock. If the folder or file cannot be
// made, or flock fails otherwise, the answer is true and the program runs without a lock rather
// than not at all.
bool X11Desktop::acquireSingleInstance(const std::u32string&) {
  // dataFolder_ has to end in a slash: its last character is cut off here, and the lock's name is
  // appended straight to it below.
  if (!makeFolders(dataFolder_.substr(0, dataFolder_.size() - 1))) return true;
  // The lock is the file's flock, never its content: a lock file left by a
  // copy that crashed holds nothing.
  const std::string path = dataFolder_ + kLockName;
  // A flock belongs to the open file, which a child process would share. Without O_CLOEXEC a
  // started xdg-open could keep the lock after this program has ended.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool taken = errno == EWOULDBLOCK;
    close(fd);
    return !taken;
  }
  // Kept open on purpose, as closing it would drop the lock.
  lockFd_ = fd;
  return true;
}

bool X11Desktop::activateRunningCopy(const std::u32string&) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    // An xcb connection that failed must still be disconnected to free it.
    xcb_disconnect(c);
    return false;
  }
  bool sent = false;
  auto* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, sizeof kActivateAtom - 1, kActivateAtom), nullptr);
  if (atom) {
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    if (owner && owner->owner != XCB_NONE) {
      xcb_client_message_event_t message{};
      message.response_type = XCB_CLIENT_MESSAGE;
      message.format = 32;
      message.window = owner->owner;
      message.type = atom->atom;
      // With an empty event mask the server delivers the message to the client that created the
      // window, whatever events that client selected.
      xcb_send_event(c, 0, owner->owner, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&message));
      // The event is merely queued until something flushes it; waiting for a reply makes sure the
      // server has taken it before the connection closes. True therefore means sent, not acted
      // upon.
      free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip
      sent = true;
    }
    free(owner);
    free(atom);
  }
  xcb_disconnect(c);
  return sent;
}

bool X11Desktop::registerHotKey(HostWindow&, int virtualKey, std::function<void()> onPressed) {
  // The old key goes first, so after a failure below no hot key is registered at all.
  releaseHotKey();
  if (!host_ || !host_->keymap()) return false;
  xkb_keysym_t sym = XKB_KEY_NoSymbol;
  // The function keys run in step in both numberings: 0x74 is four past 0x70 and gives F5. Digits
  // and letters share their codes with ASCII, letters in lower case to match keycodeOf.
  if (virtualKey >= 0x70 && virtualKey <= 0x87)  // VK_F1 .. VK_F24
    sym = static_cast<xkb_keysym_t>(XKB_KEY_F1 + (virtualKey - 0x70));
  else if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z'))
    sym = static_cast<xkb_keysym_t>(std::tolower(virtualKey));
  const xcb_keycode_t code = sym == XKB_KEY_NoSymbol ? 0 : keycodeOf(host_->keymap(), sym);
  if (!code) return false;
  xcb_connection_t* c = host_->connection();
  const uint16_t lock = XCB_MOD_MASK_LOCK;
  const uint16_t num = modifierOf(c, host_->keymap(), XKB_KEY_Num_Lock);
  const uint16_t scroll = modifierOf(c, host_->keymap(), XKB_KEY_Scroll_Lock);
  // A grab matches the exact modifier state, so the key would go dead with Caps Lock or Num Lock
  // on unless each combination is grabbed. A lock without a modifier has mask 0 and yields
  // repeats, which are left out: with Lock 0x02, Num Lock 0x10 and no Scroll Lock, 0, 0x02, 0x10
  // and 0x12 remain.
  std::vector<uint16_t> combos;
  for (int bits = 0; bits < 8; ++bits) {
    uint16_t m = 0;
    if (bits & 1) m |= lock;
    if (bits & 2) m |= num;
    if (bits & 4) m |= scroll;
    if (std::find(combos.begin(), combos.end(), m) == combos.end()) combos.push_back(m);
  }
  std::vector<xcb_void_cookie_t> cookies;
  for (uint16_t m : combos)
    cookies.push_back(xcb_grab_key_checked(c, 1, host_->screen()->root, m, code,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  bool ok = true;
  // Every cookie is checked even after a failure, so that each error is collected and freed here.
  for (auto cookie : cookies) {
    // BadAccess: another program holds the key, the failure Windows reports too.
    if (auto* error = xcb_request_check(c, cookie)) {
      ok = false;
      free(error);
    }
  }
  if (!ok) {
    // Some grabs may have succeeded, and a partly working key must not stay behind. Ungrabbing a
    // combination this client does not hold has no effect.
    for (uint16_t m : combos) xcb_ungrab_key(c, code, host_->screen()->root, m);
    xcb_flush(c);
    return false;
  }
  hotKeyCode_ = code;
  grabbedModifiers_ = combos;
  onHotKey_ = std::move(onPressed);
  // The handler captures this object, which is why the destructor calls releaseHotKey. It compares
  // the keycode alone, since the grabs already limit the modifiers.
  host_->setRootKeyHandler([this](xcb_keycode_t key, uint16_t) {
    if (key == hotKeyCode_ && onHotKey_) {
      auto handler = onHotKey_;  // a copy: the handler may register the key anew
      handler();
    }
  });
  return true;
}

void X11Desktop::releaseHotKey() {
  // A code of 0 means nothing is grabbed, so the server is left alone on a first registration or a
  // second release.
  if (host_ && host_->connected() && hotKeyCode_) {
    for (uint16_t m : grabbedModifiers_)
      xcb_ungrab_key(host_->connection(), hotKeyCode_, host_->screen()->root, m);
    xcb_flush(host_->connection());
    host_->setRootKeyHandler(nullptr);
  }
  hotKeyCode_ = 0;
  grabbedModifiers_.clear();
  onHotKey_ = nullptr;
}

bool X11Desktop::activateWindow(HostWindow& window) {
  // The cast is unchecked: the window must be one of this platform's own.
  auto& w = static_cast<X11Window&>(window);
  w.show();
  w.bringToFront();
  return true;
}

// XDG_CONFIG_HOME counts only as an absolute path, otherwise HOME with .config is used. With
// neither the result is empty, which callers must test before using it.
std::string X11Desktop::autostartPath() {
  std::string base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
    base = config;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::string(home) + "/.config";
  else
    return {};
  return base + "/autostart/" + kAutostartName;
}

bool X11Desktop::setRegValue(RegistryRoot, std::string_view keyPath, std::string_view valueName,
                             std::string_view data) {
  if (!isAutostartValue(keyPath, valueName)) return false;
  const std::string path = autostartPath();
  if (path.empty()) return false;
  // The value is the command as Windows stores it: the path, quoted when it
  // holds a blank. The entry quotes by its own rules.
  std::string_view command = data;
  if (command.size() >= 2 && command.front() == '"' && command.back() == '"')
    command = command.substr(1, command.size() - 2);
  // The program's path is the system's bytes (executablePath), UTF-8 as the entry is.
  const std::string entry = autostartEntry(command);
  if (!makeFolders(path.substr(0, path.rfind('/')))) return false;
  // Whole or not at all: a temporary file renamed over the entry.
  const std::string temporary = path + ".tmp" + std::to_string(getpid());
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
  // The data must reach the disk before the rename, or a crash could leave the entry's name on an
  // empty file. `ok` stands last so that fsync and close run even after a short write.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

void X11Desktop::deleteRegValue(RegistryRoot, std::string_view keyPath,
                                std::string_view valueName) {
  if (!isAutostartValue(keyPath, valueName)) return;
  const std::string path = autostartPath();
  // A missing entry is already the wanted state, so the result of unlink is ignored.
  if (!path.empty()) unlink(path.c_str());
}

void X11Desktop::trimWorkingSet() {
  // As SetProcessWorkingSetSize(-1, -1) on Windows; the hosts do it once each
  // time the program comes to rest, not on a timer.
  linux_session::releaseUnusedPages();
}

bool X11Desktop::openUrl(const std::u32string& url, HostWindow*) {
  const std::string target = encodeUtf8(url);
  // Only web addresses, and never through a shell.
  if (!(target.starts_with("https://") || target.starts_with("http://"))) return false;
  pid_t pid = 0;
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  // Returns an error number directly instead of setting errno. Success means that xdg-open was
  // started, not that a browser showed the page.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
      0)
    return false;
  // Reaped aside, so no zombie stays behind.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace tw::platform::x11
