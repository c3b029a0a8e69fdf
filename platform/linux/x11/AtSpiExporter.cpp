/*
 * Answers the accessibility bus's method calls about the widget tree and sends the tree's changes
 * out as signals. Each call enters at handle, which turns the object path into a node id, looks
 * the node up afresh and passes a Call to the handler for its interface. The handler fills in a
 * reply or an error and handle sends it. The cache path stands apart and returns the whole tree in
 * one answer. The event methods at the end work the other way and queue a signal on the same
 * connection.
 */
#include "platform/linux/x11/AtSpiExporter.h"

#include <dbus/dbus.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <string_view>

namespace tw::platform::x11::atspi {

namespace {

// The event names go to libdbus as C strings, while the others are compared by content with the
// string_view in a Call.
constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kApplication[] = "org.a11y.atspi.Application";
constexpr char kComponent[] = "org.a11y.atspi.Component";
constexpr char kAction[] = "org.a11y.atspi.Action";
constexpr char kValue[] = "org.a11y.atspi.Value";
constexpr char kCache[] = "org.a11y.atspi.Cache";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kEventObject[] = "org.a11y.atspi.Event.Object";
constexpr char kEventWindow[] = "org.a11y.atspi.Event.Window";

// Appending to a message only fails when memory runs out, and then the
// reply is dropped whole (see Call::send): the helpers need not check.
void putString(DBusMessageIter* it, std::string_view text) {
  // The cleaned copy must live in a local: libdbus takes the address of a terminated char pointer,
  // which a string_view cannot promise, and copies the text during the append.
  const std::string safe = busText(text);
  const char* p = safe.c_str();
  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}
void putInt(DBusMessageIter* it, int32_t v) {
  dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &v);
}
void putUint(DBusMessageIter* it, uint32_t v) {
  dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &v);
}
void putDouble(DBusMessageIter* it, double v) {
  dbus_message_iter_append_basic(it, DBUS_TYPE_DOUBLE, &v);
}
void putBool(DBusMessageIter* it, bool v) {
  // dbus_bool_t is 32 bits wide and libdbus reads all of them, so handing it the address of a
  // one-byte bool would read past it.
  const dbus_bool_t b = v;
  dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &b);
}
void putPath(DBusMessageIter* it, const std::string& path) {
  // Unlike putString this does no cleaning, so the path must already be a well-formed object path;
  // libdbus refuses others.
  const char* p = path.c_str();
  dbus_message_iter_append_basic(it, DBUS_TYPE_OBJECT_PATH, &p);
}
// A reference (so): a bus name and an object path.
void putRef(DBusMessageIter* it, std::string_view bus, const std::string& path) {
  DBusMessageIter s;
  // libdbus wants a null signature for structs and dictionary entries, and the content's signature
  // for arrays and variants.
  dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &s);
  putString(&s, bus);
  putPath(&s, path);
  dbus_message_iter_close_container(it, &s);
}
void putStates(DBusMessageIter* it, const StateSet& states) {
  DBusMessageIter a;
  // Naming the element type up front gives even an empty array its full type, "au", so the client
  // can still decode it.
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "u", &a);
  for (uint32_t word : states.words()) putUint(&a, word);
  dbus_message_iter_close_container(it, &a);
}
void putStrings(DBusMessageIter* it, const std::vector<std::string>& list) {
  DBusMessageIter a;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "s", &a);
  for (const auto& s : list) putString(&a, s);
  dbus_message_iter_close_container(it, &a);
}

// The arguments of a call, read in order; a missing or mistyped one makes
// the call invalid (answered with an error, never a crash).
class Args {
 public:
  // dbus_message_iter_init is false for a call without arguments, so the first next() on such a
  // call fails.
  explicit Args(DBusMessage* m) { valid_ = dbus_message_iter_init(m, &it_); }
  // T must have exactly the size of the D-Bus type asked for, since libdbus writes through a bare
  // pointer: int32_t for INT32, const char* for STRING. On failure `out` keeps its old value and
  // the iterator does not move.
  template <class T>
  bool next(int type, T& out) {
    if (!valid_ || dbus_message_iter_get_arg_type(&it_) != type) return ok_ = false;
    dbus_message_iter_get_basic(&it_, &out);
    // False after the last argument, which makes a further next() fail and iter() return null.
    valid_ = dbus_message_iter_next(&it_);
    return true;
  }
  // The pointer libdbus hands back belongs to the message; assigning it to a std::string makes a
  // copy that outlives it.
  bool str(std::string& out) {
    const char* p = nullptr;
    if (!next(DBUS_TYPE_STRING, p)) return false;
    out = p;
    return true;
  }
  bool ok() const { return ok_; }
  // For arguments next() cannot read because they are containers, such as the variant in
  // Properties.Set.
  DBusMessageIter* iter() { return valid_ ? &it_ : nullptr; }

 private:
  DBusMessageIter it_{};
  bool valid_ = false;
  bool ok_ = true;
};

}  // namespace

// One request while it is being answered. `interface` and `member` point into `message`, so a Call
// must not outlive it. There is no destructor: a reply, once made, is released only by send(), so
// each path that makes one has to end there.
struct Exporter::Call {
  DBusConnection* connection;
  DBusMessage* message;
  uint32_t id;
  std::string_view interface;
  std::string_view member;
  DBusMessage* reply = nullptr;
  DBusMessageIter out{};

  bool is(std::string_view i, std::string_view m) const { return interface == i && member == m; }
  // Starts the reply and returns the place to write its first value; later values go through
  // `out`, which is the same iterator. Call it once per request, as a second call would replace
  // `reply` without releasing the first.
  DBusMessageIter* answer() {
    reply = dbus_message_new_method_return(message);
    if (reply) dbus_message_iter_init_append(reply, &out);
    return &out;
  }
  // Replaces whatever reply was begun with an error. It returns true because the call has then
  // been answered; false would make handle overwrite this error with "no such method".
  bool fail(const char* name, const char* text) {
    if (reply) dbus_message_unref(reply);
    reply = dbus_message_new_error(message, name, text);
    return true;
  }
  bool badArgs() { return fail(DBUS_ERROR_INVALID_ARGS, "bad arguments"); }
  void send() {
    if (!reply) return;
    // A client may ask for no reply. The work has been done by then and only the answer is
    // dropped. Sending queues the message with a reference of libdbus's own, so ours is released
    // either way.
    if (!dbus_message_get_no_reply(message)) dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
    reply = nullptr;
  }
};

// The connection must already be registered with the bus, because libdbus has no unique name to
// give before that. The name goes into each reference this exporter hands out for its own objects.
Exporter::Exporter(DBusConnection* connection, Tree& tree, std::string toolkitName)
    : connection_(connection), tree_(tree), toolkitName_(std::move(toolkitName)) {
  if (const char* name = dbus_bus_get_unique_name(connection)) unique_ = name;
}

// True means the message was answered, if only with an error. False means it is not for this
// exporter: not a method call, or a path that is neither the cache nor a node's.
bool Exporter::handle(DBusMessage* message) {
  if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
  const char* path = dbus_message_get_path(message);
  const char* interface = dbus_message_get_interface(message);
  const char* member = dbus_message_get_member(message);
  if (!path || !member) return false;
  Call call{connection_, message, 0, interface ? interface : "", member};
  if (std::strcmp(path, kCachePath) == 0) {
    if (!cache(call)) call.fail(DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    call.send();
    return true;
  }
  const auto id = nodeOfPath(path);
  if (!id) return false;
  call.id = *id;
  const auto node = tree_.node(*id);
  if (!node) {
    // A node that went away between the client's two questions.
    call.fail(DBUS_ERROR_UNKNOWN_OBJECT, "the object is gone");
    call.send();
    return true;
  }
  // These conditions mirror interfacesOf: a node answers on an interface only if it lists it, with
  // Properties accepted for every node. Change both together. A handler returns false for a member
  // it does not know, which leads to the error below.
  const bool known = (call.interface == kProperties && properties(call, *node)) ||
                     (call.interface == kAccessible && accessible(call, *node)) ||
                     (call.interface == kApplication && *id == kRootId && application(call)) ||
                     (call.interface == kComponent && *id != kRootId && component(call, *node)) ||
                     (call.interface == kAction && !node->actions.empty() && action(call, *node)) ||
                     (call.interface == kValue && node->value && value(call, *node));
  if (!known) call.fail(DBUS_ERROR_UNKNOWN_METHOD, "no such method");
  call.send();
  return true;
}

// Used by GetInterfaces and by the cache, so both tell a client the same. A slider with a value
// and no actions gives Accessible, Component and Value; the root has Application in place of
// Component.
std::vector<std::string> Exporter::interfacesOf(uint32_t id, const Node& node) const {
  std::vector<std::string> list{kAccessible};
  if (id == kRootId) {
    list.emplace_back(kApplication);
  } else {
    list.emplace_back(kComponent);
  }
  if (!node.actions.empty()) list.emplace_back(kAction);
  if (node.value) list.emplace_back(kValue);
  return list;
}

bool Exporter::accessible(Call& call, const Node& node) {
  if (call.member == "GetChildAtIndex") {
    Args args(call.message);
    int32_t index = -1;
    if (!args.next(DBUS_TYPE_INT32, index)) return call.badArgs();
    // The sign is tested before the cast, as -1 would turn into a huge unsigned number. With three
    // children, 0 to 2 are accepted and 3 is an error.
    if (index < 0 || static_cast<std::size_t>(index) >= node.children.size())
      return call.fail(DBUS_ERROR_INVALID_ARGS, "no child at that index");
    putRef(call.answer(), unique_, objectPath(node.children[static_cast<std::size_t>(index)]));
  } else if (call.member == "GetChildren") {
    DBusMessageIter a;
    // answer() has to run first, since it creates the message that the array is opened in; the
    // closing call then uses call.out, the same iterator.
    dbus_message_iter_open_container(call.answer(), DBUS_TYPE_ARRAY, "(so)", &a);
    for (uint32_t child : node.children) putRef(&a, unique_, objectPath(child));
    dbus_message_iter_close_container(&call.out, &a);
  } else if (call.member == "GetIndexInParent") {
    // Stays -1 for the root, for a node whose parent is gone, and for one its parent does not
    // list.
    int32_t index = -1;
    if (call.id != kRootId) {
      if (auto parent = tree_.node(node.parent)) {
        for (std::size_t i = 0; i < parent->children.size(); ++i)
          if (parent->children[i] == call.id) index = static_cast<int32_t>(i);
      }
    }
    putInt(call.answer(), index);
  } else if (call.member == "GetRelationSet") {
    DBusMessageIter a;
    // No relations are exported; the empty array still carries the full signature that the method
    // promises.
    dbus_message_iter_open_container(call.answer(), DBUS_TYPE_ARRAY, "(ua(so))", &a);
    dbus_message_iter_close_container(&call.out, &a);
  } else if (call.member == "GetRole") {
    putUint(call.answer(), node.role);
  } else if (call.member == "GetRoleName" || call.member == "GetLocalizedRoleName") {
    // Both members get the same word: role names are not translated here.
    putString(call.answer(), roleName(node.role));
  } else if (call.member == "GetState") {
    putStates(call.answer(), node.states);
  } else if (call.member == "GetAttributes") {
    DBusMessageIter a, e;
    // The dictionary is sent even when it has no entries, so a node that is not live answers with
    // an empty one.
    dbus_message_iter_open_container(call.answer(), DBUS_TYPE_ARRAY, "{ss}", &a);
    if (node.live) {
      // ARIA's words, which screen readers know from web pages.
      dbus_message_iter_open_container(&a, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
      putString(&e, "live");
      putString(&e, "polite");
      dbus_message_iter_close_container(&a, &e);
    }
    dbus_message_iter_close_container(&call.out, &a);
  } else if (call.member == "GetApplication") {
    putRef(call.answer(), unique_, kRootPath);
  } else if (call.member == "GetInterfaces") {
    putStrings(call.answer(), interfacesOf(call.id, node));
  } else {
    return false;
  }
  return true;
}

bool Exporter::application(Call& call) {
  if (call.member == "GetLocale") {
    // With a null second argument setlocale only reports the current locale and changes nothing.
    const char* locale = std::setlocale(LC_MESSAGES, nullptr);
    putString(call.answer(), locale ? locale : "C");
  } else if (call.member == "GetApplicationBusAddress") {
    // No private connection: clients talk to us over the accessibility bus.
    putString(call.answer(), "");
  } else if (call.member == "RegisterEventListener" || call.member == "DeregisterEventListener") {
    // Acknowledged with an empty reply and not recorded: events are sent without regard to who
    // registered.
    call.answer();
  } else {
    return false;
  }
  return true;
}

Rect Exporter::windowOf(uint32_t id, const Node& node) {
  // The window is the ancestor whose parent is the application.
  uint32_t at = id;
  Node current = node;
  // Climbs by parent id. For a button in a panel in a window, it moves to the panel, then to the
  // window, whose parent is the root, and returns the window's bounds. The 64 steps end the climb
  // if parents form a cycle; then, or when an ancestor is gone, the node's own bounds serve.
  for (int depth = 0; depth < 64 && at != kRootId; ++depth) {
    if (current.parent == kRootId) return current.bounds;
    at = current.parent;
    auto next = tree_.node(at);
    if (!next) break;
    current = std::move(*next);
  }
  return node.bounds;
}

// The caller has already checked that the point lies in `id`, so the answer is at least `id`
// itself. The point must be in the same coordinates as the nodes' bounds, hence toScreen before
// the call.
uint32_t Exporter::accessibleAt(uint32_t id, int x, int y) {
  // The deepest node under the point, the topmost (last) child first.
  uint32_t found = id;
  for (int depth = 0; depth < 64; ++depth) {
    auto node = tree_.node(found);
    if (!node) break;
    uint32_t next = found;
    // Right and bottom edges are outside: a child from left 10 to right 20 takes x from 10 to 19,
    // so two children that touch never both claim a point.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      auto child = tree_.node(*it);
      if (child && x >= child->bounds.left && x < child->bounds.right && y >= child->bounds.top &&
          y < child->bounds.bottom) {
        next = *it;
        break;
      }
    }
    // No child holds the point, so this node is the deepest.
    if (next == found) break;
    found = next;
  }
  return found;
}

bool Exporter::component(Call& call, const Node& node) {
  // Moves a client's point into the space of the nodes' bounds by adding the corner of whatever it
  // is relative to. With a window at left 100, top 50, the window point (5, 8) becomes (105, 58).
  // If the parent is gone, no parent corner is looked up.
  const auto toScreen = [&](int32_t& x, int32_t& y, uint32_t kind) {
    Rect origin;
    if (kind == static_cast<uint32_t>(CoordType::Window)) {
      origin = windowOf(call.id, node);
    } else if (kind == static_cast<uint32_t>(CoordType::Parent)) {
      if (auto parent = tree_.node(node.parent)) origin = parent->bounds;
    }
    x += origin.left;
    y += origin.top;
  };
  // The opposite direction: extentsIn gets the window's and the parent's bounds along with the
  // kind, and the kind decides which matters.
  const auto extents = [&](uint32_t kind) {
    Rect parent;
    if (auto p = tree_.node(node.parent)) parent = p->bounds;
    return extentsIn(node.bounds, kind, windowOf(call.id, node), parent);
  };
  if (call.member == "Contains" || call.member == "GetAccessibleAtPoint") {
    Args args(call.message);
    int32_t x = 0, y = 0;
    uint32_t kind = 0;
    if (!args.next(DBUS_TYPE_INT32, x) || !args.next(DBUS_TYPE_INT32, y) ||
        !args.next(DBUS_TYPE_UINT32, kind))
      return call.badArgs();
    // Must come before the test below, which compares with unshifted bounds.
    toScreen(x, y, kind);
    const Rect& b = node.bounds;
    const bool inside = x >= b.left && x < b.right && y >= b.top && y < b.bottom;
    if (call.member == "Contains")
      putBool(call.answer(), inside);
    else if (inside)
      putRef(call.answer(), unique_, objectPath(accessibleAt(call.id, x, y)));
    else
      putRef(call.answer(), "", kNullPath);
  } else if (call.member == "GetExtents") {
    Args args(call.message);
    uint32_t kind = 0;
    if (!args.next(DBUS_TYPE_UINT32, kind)) return call.badArgs();
    DBusMessageIter s;
    // GetExtents returns one struct of four numbers, whereas GetPosition and GetSize return two
    // separate values.
    dbus_message_iter_open_container(call.answer(), DBUS_TYPE_STRUCT, nullptr, &s);
    for (int32_t v : extents(kind)) putInt(&s, v);
    dbus_message_iter_close_container(&call.out, &s);
  } else if (call.member == "GetPosition") {
    Args args(call.message);
    uint32_t kind = 0;
    if (!args.next(DBUS_TYPE_UINT32, kind)) return call.badArgs();
    const auto e = extents(kind);
    putInt(call.answer(), e[0]);
    putInt(&call.out, e[1]);
  } else if (call.member == "GetSize") {
    putInt(call.answer(), node.bounds.width());
    putInt(&call.out, node.bounds.height());
  } else if (call.member == "GetLayer") {
    putUint(call.answer(), node.parent == kRootId ? 7u : 3u);  // WINDOW, WIDGET
  } else if (call.member == "GetMDIZOrder") {
    // Has to be an int16_t, as libdbus reads exactly two bytes for this type.
    const int16_t z = -1;
    dbus_message_iter_append_basic(call.answer(), DBUS_TYPE_INT16, &z);
  } else if (call.member == "GrabFocus") {
    // The tree moves the focus and its result is passed on, so a refusal reaches the client as
    // false and not as an error.
    putBool(call.answer(), tree_.grabFocus(call.id));
  } else if (call.member == "GetAlpha") {
    putDouble(call.answer(), 1.0);
  } else if (call.member == "SetExtents" || call.member == "SetPosition" ||
             call.member == "SetSize" || call.member == "ScrollTo" ||
             call.member == "ScrollToPoint") {
    // The widget places itself; clients do not move or scroll it.
    putBool(call.answer(), false);
  } else {
    return false;
  }
  return true;
}

bool Exporter::action(Call& call, const Node& node) {
  // Empty when the argument is missing, of another type, negative or too large. A node with two
  // actions takes 0 and 1; 2 is answered with bad arguments.
  const auto indexArg = [&]() -> std::optional<std::size_t> {
    Args args(call.message);
    int32_t index = -1;
    if (!args.next(DBUS_TYPE_INT32, index) || index < 0 ||
        static_cast<std::size_t>(index) >= node.actions.size())
      return std::nullopt;
    return static_cast<std::size_t>(index);
  };
  if (call.member == "GetName" || call.member == "GetLocalizedName" ||
      call.member == "GetDescription" || call.member == "GetKeyBinding") {
    const auto index = indexArg();
    if (!index) return call.badArgs();
    // An action has a single word, which serves as its name, localized name and description alike.
    // The index is checked for the key binding too.
    putString(call.answer(), call.member == "GetKeyBinding" ? "" : node.actions[*index]);
  } else if (call.member == "GetActions") {
    DBusMessageIter a;
    dbus_message_iter_open_container(call.answer(), DBUS_TYPE_ARRAY, "(sss)", &a);
    // One triple for each action, in index order, so a position in this list is the index DoAction
    // expects.
    for (const auto& name : node.actions) {
      DBusMessageIter s;
      dbus_message_iter_open_container(&a, DBUS_TYPE_STRUCT, nullptr, &s);
      putString(&s, name);
      putString(&s, name);
      putString(&s, "");
      dbus_message_iter_close_container(&a, &s);
    }
    dbus_message_iter_close_container(&call.out, &a);
  } else if (call.member == "DoAction") {
    const auto index = indexArg();
    if (!index) return call.badArgs();
    // indexArg has bounded the index, so the tree is asked only for an action the node listed.
    putBool(call.answer(), tree_.doAction(call.id, static_cast<int>(*index)));
  } else {
    return false;
  }
  return true;
}

bool Exporter::value(Call& call, const Node& node) {
  // Value has properties only (read through Properties); no methods.
  (void)call;
  (void)node;
  // False makes handle answer with the unknown-method error.
  return false;
}

bool Exporter::properties(Call& call, const Node& node) {
  // Writes property `name` of `interface` as a variant; false when there is none.
  const auto put = [&](DBusMessageIter* it, std::string_view interface,
                       std::string_view name) -> bool {
    // Shared by the two lambdas below: variant() opens it and done() closes it. In each return the
    // comma puts the write between the two, and a branch that skipped done() would leave the
    // container open.
    DBusMessageIter v;
    const auto variant = [&](const char* signature) {
      dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, signature, &v);
      return &v;
    };
    const auto done = [&] {
      dbus_message_iter_close_container(it, &v);
      return true;
    };
    if (interface == kAccessible) {
      if (name == "Name") return putString(variant("s"), node.name), done();
      if (name == "Description") return putString(variant("s"), node.description), done();
      if (name == "Parent") {
        // The root's parent lies outside this tree: it is the socket reference the exporter holds.
        // Other nodes have a parent within this connection, so their reference uses our own bus
        // name.
        if (call.id == kRootId)
          putRef(variant("(so)"), socketBus_, socketPath_);
        else
          putRef(variant("(so)"), unique_, objectPath(node.parent));
        return done();
      }
      if (name == "ChildCount")
        return putInt(variant("i"), static_cast<int32_t>(node.children.size())), done();
      if (name == "Locale") return putString(variant("s"), "zh_CN.UTF-8"), done();
      if (name == "AccessibleId") return putString(variant("s"), node.accessibleId), done();
      if (name == "HelpText") return putString(variant("s"), ""), done();
    } else if (interface == kApplication && call.id == kRootId) {
      if (name == "ToolkitName") return putString(variant("s"), toolkitName_), done();
      if (name == "Version") return putString(variant("s"), "1.0"), done();
      if (name == "AtspiVersion") return putString(variant("s"), "2.1"), done();
      if (name == "Id") return putInt(variant("i"), applicationId_), done();
    } else if (interface == kAction && !node.actions.empty()) {
      if (name == "NActions")
        return putInt(variant("i"), static_cast<int32_t>(node.actions.size())), done();
    } else if (interface == kValue && node.value) {
      if (name == "MinimumValue") return putDouble(variant("d"), node.value->minimum), done();
      if (name == "MaximumValue") return putDouble(variant("d"), node.value->maximum), done();
      if (name == "MinimumIncrement") return putDouble(variant("d"), node.value->step), done();
      if (name == "CurrentValue") return putDouble(variant("d"), node.value->current), done();
      if (name == "Text") return putString(variant("s"), node.value->text), done();
    }
    return false;
  };
  // The names GetAll tries, in reply order. Get asks `put` directly, so a property added there
  // must be listed here as well or GetAll will leave it out; a name here that `put` does not know
  // is skipped.
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> kNames = {
      {kAccessible,
       {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText"}},
      {kApplication, {"ToolkitName", "Version", "AtspiVersion", "Id"}},
      {kAction, {"NActions"}},
      {kValue, {"MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text"}},
  };

  Args args(call.message);
  std::string interface, name;
  if (call.member == "Get") {
    if (!args.str(interface) || !args.str(name)) return call.badArgs();
    // Writing into a scratch message first: an unknown property must not
    // leave a half-open variant in the reply.
    DBusMessage* probe = dbus_message_new_method_return(call.message);
    if (!probe) return call.fail(DBUS_ERROR_NO_MEMORY, "no memory");
    DBusMessageIter it;
    dbus_message_iter_init_append(probe, &it);
    const bool found = put(&it, interface, name);
    if (!found) {
      dbus_message_unref(probe);
      return call.fail(DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    }
    // The probe already holds the finished variant, so it becomes the reply itself and send()
    // releases it.
    call.reply = probe;
  } else if (call.member == "GetAll") {
    if (!args.str(interface)) return call.badArgs();
    DBusMessageIter a;
    // An interface that is not in kNames, or that this node lacks, gives an empty dictionary and
    // not an error.
    dbus_message_iter_open_container(call.answer(), DBUS_TYPE_ARRAY, "{sv}", &a);
    for (const auto& [iface, names] : kNames) {
      if (iface != interface) continue;
      for (std::string_view n : names) {
        // Each entry is opened only for a property this node has.
        DBusMessage* probe = dbus_message_new_method_return(call.message);
        if (!probe) continue;
        DBusMessageIter scratch;
        dbus_message_iter_init_append(probe, &scratch);
        // A trial write, thrown away at once; only its result counts. The key has to be written
        // before the value, so whether the property exists must be known before the entry is
        // opened.
        const bool has = put(&scratch, iface, n);
        dbus_message_unref(probe);
        if (!has) continue;
        DBusMessageIter e;
        dbus_message_iter_open_container(&a, DBUS_TYPE_DICT_ENTRY, nullptr, &e);
        putString(&e, n);
        put(&e, iface, n);
        dbus_message_iter_close_container(&a, &e);
      }
    }
    dbus_message_iter_close_container(&call.out, &a);
  } else if (call.member == "Set") {
    // iter() is null when the call ends after the two strings, so that is tested before the type
    // is read.
    if (!args.str(interface) || !args.str(name) || !args.iter() ||
        dbus_message_iter_get_arg_type(args.iter()) != DBUS_TYPE_VARIANT)
      return call.badArgs();
    DBusMessageIter v;
    dbus_message_iter_recurse(args.iter(), &v);
    const int type = dbus_message_iter_get_arg_type(&v);
    if (interface == kApplication && name == "Id" && call.id == kRootId &&
        type == DBUS_TYPE_INT32) {
      // The registry numbers the application as it embeds it.
      dbus_message_iter_get_basic(&v, &applicationId_);
      // A successful Set returns no values, but the client still waits for the empty reply.
      call.answer();
    } else if (interface == kValue && name == "CurrentValue" && node.value &&
               type == DBUS_TYPE_DOUBLE) {
      double wanted = 0;
      // Passed to the tree as received: no range is checked here, and the tree's refusal becomes
      // an error.
      dbus_message_iter_get_basic(&v, &wanted);
      if (!tree_.setValue(call.id, wanted))
        return call.fail(DBUS_ERROR_FAILED, "the value was not taken");
      call.answer();
    } else {
      // Also the answer when a settable property comes with the wrong type, such as an integer for
      // CurrentValue.
      return call.fail(DBUS_ERROR_PROPERTY_READ_ONLY, "the property cannot be set");
    }
  } else {
    return false;
  }
  return true;
}

// Answers one member only; other calls on the cache path, Properties included, get handle's
// unknown-method error.
bool Exporter::cache(Call& call) {
  if (call.interface != kCache || call.member != "GetItems") return false;
  DBusMessageIter a;
  dbus_message_iter_open_container(call.answer(), DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", &a);
  // Breadth first from the root; a bound on the walk keeps a broken tree
  // (a cycle) from hanging the answer.
  std::vector<uint32_t> queue{kRootId};
  // Walks by index because appending children below may reallocate the vector and would invalidate
  // iterators. The bound counts entries visited, nodes that are gone included, and not the queue's
  // length.
  for (std::size_t at = 0; at < queue.size() && at < 4096; ++at) {
    const uint32_t id = queue[at];
    auto node = tree_.node(id);
    if (!node) continue;
    // Found as in GetIndexInParent, so the cached index and a direct question agree.
    int32_t index = -1;
    if (id != kRootId) {
      if (auto parent = tree_.node(node->parent))
        for (std::size_t i = 0; i < parent->children.size(); ++i)
          if (parent->children[i] == id) index = static_cast<int32_t>(i);
    }
    DBusMessageIter s;
    dbus_message_iter_open_container(&a, DBUS_TYPE_STRUCT, nullptr, &s);
    // The fields must follow the signature above in order: the object, its application, its
    // parent, index, child count, interfaces, name, role, description and states.
    putRef(&s, unique_, objectPath(id));
    putRef(&s, unique_, kRootPath);
    if (id == kRootId)
      putRef(&s, socketBus_, socketPath_);
    else
      putRef(&s, unique_, objectPath(node->parent));
    putInt(&s, index);
    putInt(&s, static_cast<int32_t>(node->children.size()));
    putStrings(&s, interfacesOf(id, *node));
    putString(&s, node->name);
    putUint(&s, node->role);
    putString(&s, node->description);
    putStates(&s, node->states);
    dbus_message_iter_close_container(&a, &s);
    queue.insert(queue.end(), node->children.begin(), node->children.end());
  }
  dbus_message_iter_close_container(&call.out, &a);
  return true;
}

namespace {

// Event.Object signals carry (s kind, i detail1, i detail2, v data, a{sv});
// `data` writes the variant's content, of type `signature`.
void sendEvent(DBusConnection* connection, const std::string& path, const char* member,
               std::string_view kind, int32_t detail1, int32_t detail2, const char* signature,
               const std::function<void(DBusMessageIter*)>& data,
               const char* interface = kEventObject) {
  // `data` has to write exactly one value of type `signature`, or the variant will not match what
  // it declares.
  DBusMessage* signal = dbus_message_new_signal(path.c_str(), interface, member);
  if (!signal) return;
  DBusMessageIter it, v, a;
  dbus_message_iter_init_append(signal, &it);
  putString(&it, kind);
  putInt(&it, detail1);
  putInt(&it, detail2);
  dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, signature, &v);
  data(&v);
  dbus_message_iter_close_container(&it, &v);
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &a);
  dbus_message_iter_close_container(&it, &a);
  // Only queues the signal and does not wait for it to be written. libdbus keeps its own
  // reference, so the one held here is released next.
  dbus_connection_send(connection, signal, nullptr);
  dbus_message_unref(signal);
}

// A variant cannot be empty, so events with nothing more to say carry a zero. Use it only with the
// signature "i".
void noData(DBusMessageIter* v) { putInt(v, 0); }

}  // namespace

// Reads the name when called, so the tree must already hold the new one. A node that is gone sends
// nothing.
void Exporter::nameChanged(uint32_t id) {
  const auto node = tree_.node(id);
  if (!node) return;
  sendEvent(connection_, objectPath(id), "PropertyChange", "accessible-name", 0, 0, "s",
            [&](DBusMessageIter* v) { putString(v, node->name); });
}

void Exporter::valueChanged(uint32_t id) {
  const auto node = tree_.node(id);
  if (!node) return;
  // A node with a value announces the number: a slider now at 40 sends "accessible-value" with the
  // double 40. Without one, the change is told as a new description.
  if (node->value) {
    sendEvent(connection_, objectPath(id), "PropertyChange", "accessible-value", 0, 0, "d",
              [&](DBusMessageIter* v) { putDouble(v, node->value->current); });
  } else {
    sendEvent(connection_, objectPath(id), "PropertyChange", "accessible-description", 0, 0, "s",
              [&](DBusMessageIter* v) { putString(v, node->description); });
  }
}

// Only the states named here are announced and the rest are dropped, so a further state needs its
// own case. Turning kStateChecked on sends "checked" with detail1 set to 1, turning it off sends
// 0. The node is not looked up.
void Exporter::stateChanged(uint32_t id, State state, bool on) {
  std::string_view kind;
  switch (state) {
    case kStateFocused:
      kind = "focused";
      break;
    case kStateChecked:
      kind = "checked";
      break;
    case kStateExpanded:
      kind = "expanded";
      break;
    case kStateShowing:
      kind = "showing";
      break;
    case kStateSelected:
      kind = "selected";
      break;
    case kStateActive:
      kind = "active";
      break;
    default:
      return;
  }
  sendEvent(connection_, objectPath(id), "StateChanged", kind, on ? 1 : 0, 0, "i", noData);
}

// `member` is the signal's own name, and the last argument moves it from the object events to the
// window events.
void Exporter::windowEvent(uint32_t id, const char* member) {
  sendEvent(connection_, objectPath(id), member, "", 0, 0, "i", noData, kEventWindow);
}

void Exporter::childrenChanged(uint32_t parent, uint32_t child, bool added) {
  // An added child must already be in the parent's list: if the list is 5, 8, 9 and 9 is new, the
  // index is 2. A removal is not looked up and carries -1; the child's reference is built from its
  // id alone, so the node need not exist any more.
  int32_t index = -1;
  if (added) {
    if (const auto node = tree_.node(parent))
      for (std::size_t i = 0; i < node->children.size(); ++i)
        if (node->children[i] == child) index = static_cast<int32_t>(i);
  }
  sendEvent(connection_, objectPath(parent), "ChildrenChanged", added ? "add" : "remove", index, 0,
            "(so)", [&](DBusMessageIter* v) { putRef(v, unique_, objectPath(child)); });
}

}  // namespace tw::platform::x11::atspi
