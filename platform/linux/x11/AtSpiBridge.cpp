/*
 * Connects the program's accessible tree to the desktop's AT-SPI bus while assistive technology is
 * in use. start() opens the session bus and asks for the accessibility status; when that turns on,
 * the bridge fetches the address of the accessibility bus, connects to it and embeds the tree's
 * root in the registry. From then on an Exporter answers incoming calls and sends events, until
 * the status turns off or a bus goes away. Replies are matched by the serial of their call, with 0
 * meaning that none is awaited, so the host's loop is not held up. The connection bus_ and
 * exporter_ come and go together, and the event methods test exporter_ before sending.
 */
#include "platform/linux/x11/AtSpiBridge.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/linux/x11/AtSpiExporter.h"
#include "platform/linux/x11/X11UiHost.h"

namespace tw::platform::x11::atspi {

namespace {

constexpr char kBusName[] = "org.a11y.Bus";
constexpr char kBusPath[] = "/org/a11y/bus";
constexpr char kStatus[] = "org.a11y.Status";
constexpr char kRegistry[] = "org.a11y.atspi.Registry";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

// Tells whether a session bus can be reached without libdbus launching one. An address set in the
// environment decides alone, and one with an autolaunch: entry counts as none; otherwise a socket
// named bus must exist in the runtime directory.
bool sessionBusKnown() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
    return std::string_view(address).find("autolaunch:") == std::string_view::npos;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return false;
  struct stat info {};
  return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

void closeConnection(DBusConnection*& connection) {
  if (!connection) return;
  // libdbus requires a private connection to be closed before its last reference is dropped. The
  // pointer is taken by reference and cleared, since the methods use it to tell whether they are
  // connected.
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
  connection = nullptr;
}

// The boolean in a variant reply (a Properties.Get answer); false otherwise.
bool variantBool(DBusMessageIter* it) {
  // The types are checked before reading, as libdbus does not convert: an unexpected reply counts
  // as false.
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_VARIANT) return false;
  DBusMessageIter v;
  dbus_message_iter_recurse(it, &v);
  if (dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_BOOLEAN) return false;
  dbus_bool_t b = false;
  dbus_message_iter_get_basic(&v, &b);
  return b;
}

// The message returned belongs to the caller, which hands it to sendCall. It may be null when
// memory runs out, and sendCall accepts that.
DBusMessage* getStatus(const char* property) {
  DBusMessage* call = dbus_message_new_method_call(kBusName, kBusPath, kPropertiesInterface, "Get");
  if (!call) return nullptr;
  const char* interface = kStatus;
  dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                           DBUS_TYPE_INVALID);
  // Asking must not start the accessibility services: they run when the
  // desktop runs them.
  dbus_message_set_auto_start(call, false);
  return call;
}

}  // namespace

Bridge::Bridge(X11UiHost& host, Tree& tree) : host_(host), tree_(tree) {}

Bridge::~Bridge() {
  // The accessibility side goes first. Each descriptor is unwatched before its connection closes,
  // since the number may be reused for something else afterwards.
  disconnectAccessibility();
  if (session_) {
    int fd = -1;
    if (dbus_connection_get_unix_fd(session_, &fd)) host_.unwatchFd(fd);
    closeConnection(session_);
  }
}

// Takes over the message, sent or not, and returns the serial by which the reply will be known. 0
// means that nothing was sent; D-Bus does not use it as a serial, so it also marks that no reply
// is awaited.
uint32_t Bridge::sendCall(DBusConnection* connection, DBusMessage* call) {
  if (!call) return 0;
  dbus_uint32_t serial = 0;
  if (!dbus_connection_send(connection, call, &serial)) serial = 0;
  dbus_message_unref(call);
  dbus_connection_flush(connection);
  return serial;
}

void Bridge::start() {
  if (session_ || !sessionBusKnown()) return;
  DBusError error;
  dbus_error_init(&error);
  // A private connection, so that closing it or draining its queue does not disturb other users of
  // libdbus in the process.
  session_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  if (!session_) {
    dbus_error_free(&error);
    return;
  }
  // By default libdbus ends the process when a connection from dbus_bus_get is lost; here
  // readSession deals with it.
  dbus_connection_set_exit_on_disconnect(session_, false);
  // Without an error to fill these do not wait for the bus's answer.
  dbus_bus_add_match(session_,
                     "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
                     "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                     "arg0='org.a11y.Status'",
                     nullptr);
  // Tells when the accessibility service starts or stops, so the status can be asked again without
  // a restart of the program.
  dbus_bus_add_match(session_,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0='org.a11y.Bus'",
                     nullptr);
  int fd = -1;
  if (!dbus_connection_get_unix_fd(session_, &fd)) {
    closeConnection(session_);
    return;
  }
  host_.watchFd(fd, [this] { readSession(); });
  askStatus();
  // Sending may already have read messages into libdbus's queue, where polling the descriptor does
  // not show them, so the queue is emptied once by hand.
  readSession();
}

// Two separate calls whose answers may come in either order. Asking again overwrites the serials,
// so late answers to an earlier round are ignored.
void Bridge::askStatus() {
  enabledCall_ = sendCall(session_, getStatus("IsEnabled"));
  readerCall_ = sendCall(session_, getStatus("ScreenReaderEnabled"));
}

void Bridge::readSession() {
  if (!session_) return;
  // A timeout of 0 moves what is ready and returns without waiting; false means that the
  // connection is lost.
  if (!dbus_connection_read_write(session_, 0)) {
    // The session bus is gone, and with it whoever would tell us anything.
    int fd = -1;
    if (dbus_connection_get_unix_fd(session_, &fd)) host_.unwatchFd(fd);
    closeConnection(session_);
    disconnectAccessibility();
    return;
  }
  while (session_) {
    DBusMessage* message = dbus_connection_pop_message(session_);
    if (!message) break;
    onSessionMessage(message);
    dbus_message_unref(message);
  }
}

void Bridge::onSessionMessage(DBusMessage* message) {
  const int type = dbus_message_get_type(message);
  if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
    const uint32_t serial = dbus_message_get_reply_serial(message);
    DBusMessageIter it;
    // An error or a reply without arguments leaves ok false, and the iterator is then not touched.
    // A service that is not running thus counts as disabled.
    const bool ok = type == DBUS_MESSAGE_TYPE_METHOD_RETURN && dbus_message_iter_init(message, &it);
    if (serial == enabledCall_ && serial != 0) {
      // Cleared before acting, so this serial cannot match twice.
      enabledCall_ = 0;
      isEnabled_ = ok && variantBool(&it);
      // Either flag is enough: with IsEnabled false and ScreenReaderEnabled true the bridge still
      // connects, at the latest when the second answer arrives.
      statusChanged(isEnabled_ || screenReader_);
    } else if (serial == readerCall_ && serial != 0) {
      readerCall_ = 0;
      screenReader_ = ok && variantBool(&it);
      statusChanged(isEnabled_ || screenReader_);
    } else if (serial == addressCall_ && serial != 0) {
      addressCall_ = 0;
      const char* address = nullptr;
      if (ok && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&it, &address);
        // The status may have turned off while the address was being fetched, so wanted_ is tested
        // again. The address points into the message; passing it as a std::string copies it.
        if (wanted_ && address && *address) connectAccessibility(address);
      }
    }
    return;
  }
  if (type != DBUS_MESSAGE_TYPE_SIGNAL) {
    // An error reply keeps the caller from waiting for its timeout.
    if (type == DBUS_MESSAGE_TYPE_METHOD_CALL && !dbus_message_get_no_reply(message)) {
      // Nothing is exported on the session bus.
      DBusMessage* reply =
          dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "nothing here");
      if (reply) {
        dbus_connection_send(session_, reply, nullptr);
        dbus_message_unref(reply);
        dbus_connection_flush(session_);
      }
    }
    return;
  }
  if (dbus_message_is_signal(message, kPropertiesInterface, "PropertiesChanged")) {
    DBusMessageIter it;
    const char* interface = nullptr;
    if (!dbus_message_iter_init(message, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING)
      return;
    dbus_message_iter_get_basic(&it, &interface);
    // The first argument names the interface whose properties changed; the second holds the
    // changed properties with their values.
    if (std::strcmp(interface, kStatus) != 0 || !dbus_message_iter_next(&it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
      return;
    DBusMessageIter entries;
    dbus_message_iter_recurse(&it, &entries);
    for (; dbus_message_iter_get_arg_type(&entries) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&entries)) {
      DBusMessageIter entry;
      dbus_message_iter_recurse(&entries, &entry);
      if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
      const char* name = nullptr;
      dbus_message_iter_get_basic(&entry, &name);
      if (!dbus_message_iter_next(&entry)) continue;
      // A property that the signal does not mention keeps its last known value.
      if (std::strcmp(name, "IsEnabled") == 0) isEnabled_ = variantBool(&entry);
      if (std::strcmp(name, "ScreenReaderEnabled") == 0) screenReader_ = variantBool(&entry);
    }
    statusChanged(isEnabled_ || screenReader_);
  } else if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                               DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID) ||
        std::strcmp(name, kBusName) != 0)
      return;
    // An empty new owner means that the service left the bus. With a new owner the old flags say
    // nothing about it, so they are asked for again.
    if (after && *after) {
      askStatus();
    } else {
      isEnabled_ = screenReader_ = false;
      statusChanged(false);
    }
  }
}

void Bridge::statusChanged(bool enabled) {
  // Remembered for the address reply, which may arrive after the status has changed once more.
  wanted_ = enabled;
  if (!enabled) {
    disconnectAccessibility();
    return;
  }
  // Nothing to do when already connected or when the address is on its way. After a failed
  // connection both are unset again, so the next report of an enabled status tries afresh.
  if (bus_ || addressCall_ || !session_) return;
  DBusMessage* call = dbus_message_new_method_call(kBusName, kBusPath, kBusName, "GetAddress");
  addressCall_ = sendCall(session_, call);
}

void Bridge::connectAccessibility(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  bus_ = dbus_connection_open_private(address.c_str(), &error);
  if (!bus_) {
    dbus_error_free(&error);
    return;
  }
  dbus_connection_set_exit_on_disconnect(bus_, false);
  // The greeting is the one call that waits: the bus answers it itself.
  int fd = -1;
  // A connection opened by address must register before it can be used; this gives it the unique
  // name that is sent to the registry below. A failure leaves bus_ null, as if no connection had
  // been tried.
  if (!dbus_bus_register(bus_, &error) || !dbus_connection_get_unix_fd(bus_, &fd)) {
    dbus_error_free(&error);
    closeConnection(bus_);
    return;
  }
  // The exporter comes before the watch and the first read, because incoming calls are handed to
  // it without a test.
  exporter_ = std::make_unique<Exporter>(bus_, tree_, "tolvane");
  // windowShown ignores windows shown while there is no exporter, so those already open are
  // collected here. Otherwise their hiding could not be told later.
  if (shownWindows_)
    for (const auto& [window, root] : shownWindows_()) windowRoots_[window] = root;
  host_.watchFd(fd, [this] { readAccessibility(); });

  // Embed takes one struct, our unique bus name and the path of our root object. Its reply names
  // the registry's socket object in the same form and is read in onAccessibilityMessage.
  DBusMessage* embed =
      dbus_message_new_method_call(kRegistry, kRootPath, "org.a11y.atspi.Socket", "Embed");
  if (embed) {
    DBusMessageIter it, plug;
    dbus_message_iter_init_append(embed, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_STRUCT, nullptr, &plug);
    const char* unique = dbus_bus_get_unique_name(bus_);
    const char* root = kRootPath;
    dbus_message_iter_append_basic(&plug, DBUS_TYPE_STRING, &unique);
    dbus_message_iter_append_basic(&plug, DBUS_TYPE_OBJECT_PATH, &root);
    dbus_message_iter_close_container(&it, &plug);
  }
  embedCall_ = sendCall(bus_, embed);
  // Registering may already have read messages into the queue; they are answered now, as in
  // start().
  readAccessibility();
}

void Bridge::disconnectAccessibility() {
  if (!bus_) return;
  int fd = -1;
  if (dbus_connection_get_unix_fd(bus_, &fd)) host_.unwatchFd(fd);
  // The exporter was built on this connection, so it goes before the connection is closed.
  exporter_.reset();
  windowRoots_.clear();
  closeConnection(bus_);
  embedded_ = false;
  // Serials start over on a new connection, so an old one left here could match a wrong reply.
  embedCall_ = 0;
}

void Bridge::readAccessibility() {
  if (!bus_) return;
  if (!dbus_connection_read_write(bus_, 0)) {
    disconnectAccessibility();
    return;
  }
  // Sending the answers may read further calls into the queue: those are
  // answered too before the loop sleeps again.
  do {
    // bus_ is tested on each round because a message may be the Disconnected signal, whose
    // handling closes the connection.
    while (bus_) {
      DBusMessage* message = dbus_connection_pop_message(bus_);
      if (!message) break;
      onAccessibilityMessage(message);
      dbus_message_unref(message);
    }
    if (bus_) dbus_connection_flush(bus_);
  } while (bus_ && dbus_connection_get_dispatch_status(bus_) == DBUS_DISPATCH_DATA_REMAINS);
}

void Bridge::onAccessibilityMessage(DBusMessage* message) {
  const int type = dbus_message_get_type(message);
  if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
    // Embed is the one call here whose answer matters; other replies are dropped.
    if (dbus_message_get_reply_serial(message) != embedCall_ || embedCall_ == 0) return;
    embedCall_ = 0;
    DBusMessageIter it, socket;
    if (type != DBUS_MESSAGE_TYPE_METHOD_RETURN || !dbus_message_iter_init(message, &it) ||
        dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT)
      return;
    dbus_message_iter_recurse(&it, &socket);
    const char *name = nullptr, *path = nullptr;
    // The struct must hold a name and then an object path. Anything else leaves embedded_ false.
    if (dbus_message_iter_get_arg_type(&socket) != DBUS_TYPE_STRING) return;
    dbus_message_iter_get_basic(&socket, &name);
    if (!dbus_message_iter_next(&socket) ||
        dbus_message_iter_get_arg_type(&socket) != DBUS_TYPE_OBJECT_PATH)
      return;
    dbus_message_iter_get_basic(&socket, &path);
    exporter_->setSocket(name, path);
    embedded_ = true;
    return;
  }
  if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
    // libdbus itself puts this signal into the queue when the connection drops.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected"))
      disconnectAccessibility();
    return;
  }
  if (type != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
  // When the exporter does not handle the call, the caller gets an error below, unless it asked
  // for no reply.
  if (exporter_->handle(message)) return;
  if (dbus_message_get_no_reply(message)) return;
  DBusMessage* reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
  if (!reply) return;
  // Not flushed here: readAccessibility flushes once the queue is empty.
  dbus_connection_send(bus_, reply, nullptr);
  dbus_message_unref(reply);
}

// Needs a live bus_. Callers make sure of it by testing exporter_, which exists only along with
// the connection.
void Bridge::flushEvents() {
  dbus_connection_flush(bus_);
  // Sending may read what came in meanwhile into libdbus's queue, where the
  // loop's poll no longer sees it: answer it from the loop, soon.
  if (dbus_connection_get_dispatch_status(bus_) == DBUS_DISPATCH_DATA_REMAINS && !drainPosted_) {
    // One posted read is enough for several events in a row. If the connection has gone by the
    // time it runs, readAccessibility returns at once.
    drainPosted_ = true;
    host_.post([this] {
      drainPosted_ = false;
      readAccessibility();
    });
  }
}

void Bridge::windowShown(const void* window, uint32_t root) {
  // A nonzero root means that the window is shown, 0 that it is hidden. The root of a hidden
  // window is then looked up in windowRoots_, since the caller no longer passes it.
  if (root != 0) {
    if (!exporter_) return;
    windowRoots_[window] = root;
    exporter_->childrenChanged(kRootId, root, true);
    exporter_->stateChanged(root, kStateShowing, true);
  } else {
    auto it = windowRoots_.find(window);
    if (it == windowRoots_.end()) return;
    const uint32_t gone = it->second;
    // Removed even without an exporter, so that no stale root stays behind; a second hiding of the
    // same window finds nothing and sends nothing.
    windowRoots_.erase(it);
    if (!exporter_) return;
    exporter_->childrenChanged(kRootId, gone, false);
    exporter_->stateChanged(gone, kStateShowing, false);
  }
  flushEvents();
}

void Bridge::windowActivated(uint32_t root, bool active) {
  // A root of 0 means that the window has no accessible object to report.
  if (!exporter_ || root == 0) return;
  exporter_->stateChanged(root, kStateActive, active);
  exporter_->windowEvent(root, active ? "Activate" : "Deactivate");
  flushEvents();
}

void Bridge::accessibleEvent(AccessibleEvent event, uint32_t id) {
  if (!exporter_) return;
  switch (event) {
    case AccessibleEvent::Focus:
      exporter_->stateChanged(id, kStateFocused, true);
      break;
    case AccessibleEvent::NameChange:
      exporter_->nameChanged(id);
      break;
    case AccessibleEvent::LiveRegionChange:
      // The name change that comes with it has told the client already.
      break;
    case AccessibleEvent::ValueChange:
      exporter_->valueChanged(id);
      break;
    case AccessibleEvent::StateChange:
      // The event does not say which state changed, so the node's abilities decide, in this order.
      // A node both checkable and selectable reports its checked state only; one that is gone or
      // has none of the three reports nothing.
      if (const auto node = tree_.node(id)) {
        if (node->states.has(kStateCheckable))
          exporter_->stateChanged(id, kStateChecked, node->states.has(kStateChecked));
        else if (node->states.has(kStateExpandable))
          exporter_->stateChanged(id, kStateExpanded, node->states.has(kStateExpanded));
        else if (node->states.has(kStateSelectable))
          exporter_->stateChanged(id, kStateSelected, node->states.has(kStateSelected));
      }
      break;
    case AccessibleEvent::Show:
      // A window's own showing is told by windowShown.
      if (const auto node = tree_.node(id); node && node->parent != kRootId) {
        exporter_->childrenChanged(node->parent, id, true);
        exporter_->stateChanged(id, kStateShowing, true);
      }
      break;
    case AccessibleEvent::Hide:
      // Told before the node goes, so its parent is still known.
      if (const auto node = tree_.node(id)) {
        // Leaves the switch, so the state change below is skipped too: windowShown tells both for
        // a window. For a node no longer in the tree only that state change is sent, as its parent
        // is unknown.
        if (node->parent == kRootId) break;
        exporter_->childrenChanged(node->parent, id, false);
      }
      exporter_->stateChanged(id, kStateShowing, false);
      break;
    case AccessibleEvent::Alert:
      // An alert is a window shown with the alert role: Show tells it.
      break;
  }
  flushEvents();
}

}  // namespace tw::platform::x11::atspi
