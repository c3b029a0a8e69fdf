#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/x11/AtSpiExporter.h"

extern char** environ;

namespace tw::platform::x11::atspi {
namespace {

// A widget-like tree: the application, one window, a text, a button and a
// number box.
class StubTree final : public Tree {
 public:
  StubTree() {
    Node root;
    root.role = kRoleApplication;
    root.name = "岚鹊 - 天气预报";
    root.children = {7};
    nodes[kRootId] = root;
    Node window;
    window.role = kRoleWindow;
    window.name = "岚鹊 - 天气预报";
    window.bounds = {500, 300, 800, 500};
    window.children = {8, 9, 10};
    window.states.add(kStateShowing).add(kStateVisible);
    nodes[7] = window;
    Node today;
    today.role = kRoleStatic;
    today.name = "北京 今天 小雪 -1°C~-11°C";
    today.parent = 7;
    today.bounds = {510, 310, 700, 330};
    today.accessibleId = "city";
    today.live = true;
    nodes[8] = today;
    Node refresh;
    refresh.role = kRolePushButton;
    refresh.name = "刷新";
    refresh.parent = 7;
    refresh.bounds = {764, 382, 788, 399};
    refresh.actions = {"click"};
    refresh.states.add(kStateEnabled).add(kStateFocusable).add(kStateSensitive);
    nodes[9] = refresh;
    Node interval;
    interval.role = kRoleSpinButton;
    interval.name = "间隔";
    interval.parent = 7;
    interval.bounds = {520, 400, 600, 420};
    interval.value = Node::Value{60, 5, 720, 1, "60"};
    nodes[10] = interval;
  }
  std::optional<Node> node(uint32_t id) override {
    auto it = nodes.find(id);
    if (it == nodes.end()) return std::nullopt;
    return it->second;
  }
  bool doAction(uint32_t id, int index) override {
    actions.push_back({id, index});
    return true;
  }
  bool grabFocus(uint32_t id) override { return id == 9; }
  bool setValue(uint32_t id, double value) override {
    if (value < 5 || value > 720) return false;
    nodes[id].value->current = value;
    return true;
  }

  std::map<uint32_t, Node> nodes;
  std::vector<std::pair<uint32_t, int>> actions;
};

// A private message bus for the test, so nothing of the machine's session
// is touched, and two connections on it: the exporter's and a client's.
class ExporterTest : public testing::Test {
 protected:
  void SetUp() override {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Its complaint that it may not raise its descriptor limit is no news.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"dbus-daemon", "--session",       "--nofork",
                          "--nopidfile", "--print-address", nullptr};
    const int spawned =
        posix_spawnp(&daemon_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      GTEST_SKIP() << "no dbus-daemon";
    }
    std::string address;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
    close(out[0]);
    ASSERT_FALSE(address.empty());
    server_ = connect(address);
    client_ = connect(address);
    ASSERT_TRUE(server_ && client_);
    unique_ = dbus_bus_get_unique_name(server_);
    exporter_ = std::make_unique<Exporter>(server_, tree_, "tolvane");
  }
  void TearDown() override {
    exporter_.reset();
    for (DBusConnection* c : {server_, client_}) {
      if (!c) continue;
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
  }

  static DBusConnection* connect(const std::string& address) {
    DBusConnection* c = dbus_connection_open_private(address.c_str(), nullptr);
    if (!c) return nullptr;
    dbus_connection_set_exit_on_disconnect(c, false);
    if (!dbus_bus_register(c, nullptr)) return nullptr;
    return c;
  }

  // Serves the exporter's side until the client has the reply (or 20 s pass).
  DBusMessage* call(const std::string& path, const char* interface, const char* member,
                    const std::function<void(DBusMessageIter*)>& args = {}) {
    DBusMessage* m = dbus_message_new_method_call(unique_.c_str(), path.c_str(), interface, member);
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    if (args) args(&it);
    dbus_uint32_t serial = 0;
    dbus_connection_send(client_, m, &serial);
    dbus_message_unref(m);
    dbus_connection_flush(client_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      dbus_connection_read_write(server_, 10);
      while (DBusMessage* in = dbus_connection_pop_message(server_)) {
        exporter_->handle(in);
        dbus_message_unref(in);
      }
      dbus_connection_flush(server_);
      dbus_connection_read_write(client_, 10);
      while (DBusMessage* in = dbus_connection_pop_message(client_)) {
        if (dbus_message_get_reply_serial(in) == serial) return in;
        if (dbus_message_has_interface(in, "org.a11y.atspi.Event.Object"))
          signals_.push_back(in);
        else
          dbus_message_unref(in);
      }
    }
    return nullptr;
  }
  std::string getString(uint32_t id, const char* interface, const char* property) {
    DBusMessage* reply =
        call(objectPath(id), "org.freedesktop.DBus.Properties", "Get", [&](DBusMessageIter* it) {
          dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &interface);
          dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &property);
        });
    if (!reply) return "(no reply)";
    std::string out = "(error)";
    DBusMessageIter it, v;
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        dbus_message_iter_init(reply, &it)) {
      dbus_message_iter_recurse(&it, &v);
      if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_STRING) {
        const char* s;
        dbus_message_iter_get_basic(&v, &s);
        out = s;
      } else if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_INT32) {
        int32_t i;
        dbus_message_iter_get_basic(&v, &i);
        out = std::to_string(i);
      } else if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_DOUBLE) {
        double d;
        dbus_message_iter_get_basic(&v, &d);
        out = std::to_string(static_cast<int>(d));
      }
    }
    dbus_message_unref(reply);
    return out;
  }
  static std::string errorName(DBusMessage* reply) {
    if (!reply) return "(no reply)";
    const char* name = dbus_message_get_error_name(reply);
    return name ? name : "";
  }

  pid_t daemon_ = 0;
  DBusConnection* server_ = nullptr;
  DBusConnection* client_ = nullptr;
  std::string unique_;
  StubTree tree_;
  std::unique_ptr<Exporter> exporter_;
  std::vector<DBusMessage*> signals_;
};

TEST_F(ExporterTest, PropertiesReadTheTreeInUtf8) {
  struct Case {
    uint32_t id;
    const char* interface;
    const char* property;
    std::string expected;
  };
  const Case cases[] = {
      {8, "org.a11y.atspi.Accessible", "Name", "北京 今天 小雪 -1°C~-11°C"},
      {9, "org.a11y.atspi.Accessible", "Name", "刷新"},
      {8, "org.a11y.atspi.Accessible", "AccessibleId", "city"},
      {7, "org.a11y.atspi.Accessible", "ChildCount", "3"},
      {0, "org.a11y.atspi.Application", "ToolkitName", "tolvane"},
      {0, "org.a11y.atspi.Application", "AtspiVersion", "2.1"},
      {9, "org.a11y.atspi.Action", "NActions", "1"},
      {10, "org.a11y.atspi.Value", "MaximumValue", "720"},
      {10, "org.a11y.atspi.Value", "CurrentValue", "60"},
      // What a node does not have is an error, not a guess.
      {8, "org.a11y.atspi.Action", "NActions", "(error)"},
      {9, "org.a11y.atspi.Application", "ToolkitName", "(error)"},
      {9, "org.a11y.atspi.Accessible", "Nope", "(error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.interface + "." + c.property);
    EXPECT_EQ(getString(c.id, c.interface, c.property), c.expected);
  }
}

TEST_F(ExporterTest, ChildrenRolesStatesAndInterfaces) {
  DBusMessage* reply = call(objectPath(7), "org.a11y.atspi.Accessible", "GetChildren");
  ASSERT_TRUE(reply);
  ASSERT_STREQ(dbus_message_get_signature(reply), "a(so)");
  std::vector<std::string> paths;
  DBusMessageIter it, a, s;
  dbus_message_iter_init(reply, &it);
  for (dbus_message_iter_recurse(&it, &a); dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT;
       dbus_message_iter_next(&a)) {
    dbus_message_iter_recurse(&a, &s);
    const char *name, *path;
    dbus_message_iter_get_basic(&s, &name);
    dbus_message_iter_next(&s);
    dbus_message_iter_get_basic(&s, &path);
    EXPECT_EQ(name, unique_);
    paths.push_back(path);
  }
  dbus_message_unref(reply);
  EXPECT_EQ(paths, (std::vector<std::string>{"/org/a11y/atspi/accessible/8",
                                             "/org/a11y/atspi/accessible/9",
                                             "/org/a11y/atspi/accessible/10"}));

  reply = call(objectPath(9), "org.a11y.atspi.Accessible", "GetRole");
  uint32_t role = 0;
  ASSERT_TRUE(dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID));
  EXPECT_EQ(role, 43u);
  dbus_message_unref(reply);

  reply = call(objectPath(9), "org.a11y.atspi.Accessible", "GetState");
  uint32_t* words = nullptr;
  int count = 0;
  ASSERT_TRUE(dbus_message_get_args(reply, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &words,
                                    &count, DBUS_TYPE_INVALID));
  ASSERT_EQ(count, 2);
  EXPECT_EQ(words[0], (1u << 8) | (1u << 11) | (1u << 24));
  dbus_message_unref(reply);

  const std::pair<uint32_t, std::vector<std::string>> interfaces[] = {
      {0, {"org.a11y.atspi.Accessible", "org.a11y.atspi.Application"}},
      {8, {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component"}},
      {9, {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component", "org.a11y.atspi.Action"}},
      {10, {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component", "org.a11y.atspi.Value"}},
  };
  for (const auto& [id, expected] : interfaces) {
    SCOPED_TRACE(id);
    reply = call(objectPath(id), "org.a11y.atspi.Accessible", "GetInterfaces");
    char** list = nullptr;
    int n = 0;
    ASSERT_TRUE(dbus_message_get_args(reply, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &list, &n,
                                      DBUS_TYPE_INVALID));
    EXPECT_EQ(std::vector<std::string>(list, list + n), expected);
    dbus_free_string_array(list);
    dbus_message_unref(reply);
  }
}

TEST_F(ExporterTest, TheLiveTextSaysSoInItsAttributes) {
  for (uint32_t id : {8u, 9u}) {
    SCOPED_TRACE(id);
    DBusMessage* reply = call(objectPath(id), "org.a11y.atspi.Accessible", "GetAttributes");
    ASSERT_TRUE(reply);
    ASSERT_STREQ(dbus_message_get_signature(reply), "a{ss}");
    std::vector<std::string> pairs;
    DBusMessageIter it, a, e;
    dbus_message_iter_init(reply, &it);
    for (dbus_message_iter_recurse(&it, &a);
         dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&a)) {
      dbus_message_iter_recurse(&a, &e);
      const char *key, *value;
      dbus_message_iter_get_basic(&e, &key);
      dbus_message_iter_next(&e);
      dbus_message_iter_get_basic(&e, &value);
      pairs.push_back(std::string(key) + "=" + value);
    }
    dbus_message_unref(reply);
    EXPECT_EQ(pairs,
              id == 8 ? std::vector<std::string>{"live=polite"} : std::vector<std::string>{});
  }
}

TEST_F(ExporterTest, ExtentsInScreenAndWindowCoordinatesAndTheNodeAtAPoint) {
  for (uint32_t kind : {0u, 1u}) {
    SCOPED_TRACE(kind);
    DBusMessage* reply = call(
        objectPath(9), "org.a11y.atspi.Component", "GetExtents",
        [&](DBusMessageIter* it) { dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &kind); });
    ASSERT_TRUE(reply);
    ASSERT_STREQ(dbus_message_get_signature(reply), "(iiii)");
    DBusMessageIter it, s;
    dbus_message_iter_init(reply, &it);
    dbus_message_iter_recurse(&it, &s);
    std::vector<int32_t> v;
    for (; dbus_message_iter_get_arg_type(&s) == DBUS_TYPE_INT32; dbus_message_iter_next(&s)) {
      int32_t x;
      dbus_message_iter_get_basic(&s, &x);
      v.push_back(x);
    }
    EXPECT_EQ(v, kind == 0 ? (std::vector<int32_t>{764, 382, 24, 17})
                           : (std::vector<int32_t>{264, 82, 24, 17}));
    dbus_message_unref(reply);
  }
  DBusMessage* reply = call(objectPath(7), "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                            [](DBusMessageIter* it) {
                              int32_t x = 770, y = 390;
                              uint32_t kind = 0;
                              dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &x);
                              dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &y);
                              dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &kind);
                            });
  ASSERT_TRUE(reply);
  DBusMessageIter it, s;
  dbus_message_iter_init(reply, &it);
  dbus_message_iter_recurse(&it, &s);
  dbus_message_iter_next(&s);
  const char* path = nullptr;
  dbus_message_iter_get_basic(&s, &path);
  EXPECT_STREQ(path, "/org/a11y/atspi/accessible/9");
  dbus_message_unref(reply);
}

TEST_F(ExporterTest, DoActionAsksTheTreeAndBadCallsGetErrors) {
  DBusMessage* reply =
      call(objectPath(9), "org.a11y.atspi.Action", "DoAction", [](DBusMessageIter* it) {
        int32_t index = 0;
        dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &index);
      });
  dbus_bool_t done = false;
  ASSERT_TRUE(dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &done, DBUS_TYPE_INVALID));
  EXPECT_TRUE(done);
  dbus_message_unref(reply);
  EXPECT_EQ(tree_.actions, (std::vector<std::pair<uint32_t, int>>{{9, 0}}));

  struct Bad {
    std::string path;
    const char* interface;
    const char* member;
    std::function<void(DBusMessageIter*)> args;
    std::string error;
  };
  const auto index = [](int32_t i) {
    return [i](DBusMessageIter* it) { dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &i); };
  };
  const Bad bad[] = {
      {objectPath(9), "org.a11y.atspi.Action", "DoAction", index(1), DBUS_ERROR_INVALID_ARGS},
      {objectPath(9), "org.a11y.atspi.Action", "DoAction", {}, DBUS_ERROR_INVALID_ARGS},
      {objectPath(8), "org.a11y.atspi.Action", "DoAction", index(0), DBUS_ERROR_UNKNOWN_METHOD},
      {objectPath(7), "org.a11y.atspi.Accessible", "GetChildAtIndex", index(3),
       DBUS_ERROR_INVALID_ARGS},
      {objectPath(77), "org.a11y.atspi.Accessible", "GetRole", {}, DBUS_ERROR_UNKNOWN_OBJECT},
      {objectPath(9), "org.a11y.atspi.Accessible", "Explode", {}, DBUS_ERROR_UNKNOWN_METHOD},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.path + " " + b.member);
    DBusMessage* r = call(b.path, b.interface, b.member, b.args);
    EXPECT_EQ(errorName(r), b.error);
    if (r) dbus_message_unref(r);
  }
  EXPECT_EQ(tree_.actions.size(), 1u);
}

TEST_F(ExporterTest, SetPropertiesTakeTheRegistrysIdAndValuesInRange) {
  const auto set = [&](uint32_t id, const char* interface, const char* property, int type,
                       const void* value, const char* signature) {
    DBusMessage* r =
        call(objectPath(id), "org.freedesktop.DBus.Properties", "Set", [&](DBusMessageIter* it) {
          dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &interface);
          dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &property);
          DBusMessageIter v;
          dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, signature, &v);
          dbus_message_iter_append_basic(&v, type, value);
          dbus_message_iter_close_container(it, &v);
        });
    const std::string error = errorName(r);
    if (r) dbus_message_unref(r);
    return error;
  };
  const int32_t appId = 12;
  EXPECT_EQ(set(0, "org.a11y.atspi.Application", "Id", DBUS_TYPE_INT32, &appId, "i"), "");
  EXPECT_EQ(getString(0, "org.a11y.atspi.Application", "Id"), "12");
  const double ok = 90, tooBig = 9000;
  EXPECT_EQ(set(10, "org.a11y.atspi.Value", "CurrentValue", DBUS_TYPE_DOUBLE, &ok, "d"), "");
  EXPECT_EQ(getString(10, "org.a11y.atspi.Value", "CurrentValue"), "90");
  EXPECT_EQ(set(10, "org.a11y.atspi.Value", "CurrentValue", DBUS_TYPE_DOUBLE, &tooBig, "d"),
            DBUS_ERROR_FAILED);
  const char* name = "x";
  EXPECT_EQ(set(9, "org.a11y.atspi.Accessible", "Name", DBUS_TYPE_STRING, &name, "s"),
            DBUS_ERROR_PROPERTY_READ_ONLY);
}

TEST_F(ExporterTest, CacheListsEveryNodeWithItsParentAndIndex) {
  exporter_->setSocket(":1.0", "/org/a11y/atspi/accessible/root");
  DBusMessage* reply = call(kCachePath, "org.a11y.atspi.Cache", "GetItems");
  ASSERT_TRUE(reply);
  ASSERT_STREQ(dbus_message_get_signature(reply), "a((so)(so)(so)iiassusau)");
  DBusMessageIter it, a;
  dbus_message_iter_init(reply, &it);
  std::vector<std::string> rows;
  for (dbus_message_iter_recurse(&it, &a); dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT;
       dbus_message_iter_next(&a)) {
    DBusMessageIter s, ref;
    dbus_message_iter_recurse(&a, &s);
    std::string row;
    for (int k = 0; k < 3; ++k, dbus_message_iter_next(&s)) {
      dbus_message_iter_recurse(&s, &ref);
      dbus_message_iter_next(&ref);
      const char* path;
      dbus_message_iter_get_basic(&ref, &path);
      const std::string p = path;
      row += p.substr(p.rfind('/') + 1) + " ";
    }
    int32_t index, children;
    dbus_message_iter_get_basic(&s, &index);
    dbus_message_iter_next(&s);
    dbus_message_iter_get_basic(&s, &children);
    dbus_message_iter_next(&s);
    dbus_message_iter_next(&s);  // interfaces
    const char* name;
    dbus_message_iter_get_basic(&s, &name);
    dbus_message_iter_next(&s);
    uint32_t role;
    dbus_message_iter_get_basic(&s, &role);
    rows.push_back(row + std::to_string(index) + " " + std::to_string(children) + " " +
                   std::to_string(role) + " " + name);
  }
  dbus_message_unref(reply);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "root root root -1 1 75 岚鹊 - 天气预报",
                      "7 root root 0 3 69 岚鹊 - 天气预报",
                      "8 root 7 0 0 116 北京 今天 小雪 -1°C~-11°C",
                      "9 root 7 1 0 43 刷新",
                      "10 root 7 2 0 52 间隔",
                  }));
}

TEST_F(ExporterTest, NameAndStateEventsReachAListener) {
  dbus_bus_add_match(client_, "type='signal',interface='org.a11y.atspi.Event.Object'", nullptr);
  // A round trip, so the bus has the match before the events go out.
  DBusMessage* ping = call(objectPath(8), "org.a11y.atspi.Accessible", "GetRole");
  if (ping) dbus_message_unref(ping);
  tree_.nodes[8].name = "北京 今天 晴 -3°C~-10°C";
  exporter_->nameChanged(8);
  exporter_->stateChanged(9, kStateFocused, true);
  dbus_connection_flush(server_);
  ping = call(objectPath(8), "org.a11y.atspi.Accessible", "GetRole");
  if (ping) dbus_message_unref(ping);
  std::vector<std::string> seen;
  for (DBusMessage* m : signals_) {
    DBusMessageIter it, v;
    dbus_message_iter_init(m, &it);
    const char* kind;
    int32_t detail1;
    dbus_message_iter_get_basic(&it, &kind);
    dbus_message_iter_next(&it);
    dbus_message_iter_get_basic(&it, &detail1);
    dbus_message_iter_next(&it);
    dbus_message_iter_next(&it);
    dbus_message_iter_recurse(&it, &v);
    std::string data;
    if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_STRING) {
      const char* s;
      dbus_message_iter_get_basic(&v, &s);
      data = s;
    }
    seen.push_back(std::string(dbus_message_get_path(m)) + " " + dbus_message_get_member(m) + " " +
                   kind + " " + std::to_string(detail1) + " " + data);
    EXPECT_STREQ(dbus_message_get_signature(m), "siiva{sv}");
    dbus_message_unref(m);
  }
  signals_.clear();
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "/org/a11y/atspi/accessible/8 PropertyChange accessible-name 0 北京 今天 "
                      "晴 -3°C~-10°C",
                      "/org/a11y/atspi/accessible/9 StateChanged focused 1 ",
                  }));
}

}  // namespace
}  // namespace tw::platform::x11::atspi
