// Stand-ins for two desktop services on a test's session bus, recording every call as one
// JSON line on standard output: the notification server (org.freedesktop.Notifications) and
// the file manager's ShowItems/ShowFolders (org.freedesktop.FileManager1). Prints
// {"ready": true} once both names are owned; ends on SIGTERM or when the bus goes.

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>

namespace {

// The order of the two interfaces matters, because main() picks them by index. GDBus checks
// incoming calls against these signatures before it calls on_call, so the handler can unpack
// arguments without testing their types, and a method not declared here does not reach it.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

std::string json_text(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c; ++c) {
    // Where char is signed, the bytes of non-ASCII characters are negative and would pass for
    // control characters without this cast.
    unsigned char byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += *c;
    } else if (byte < 0x20) {
      // An escape is six characters plus the terminating NUL, so eight bytes are enough.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += *c;
    }
  }
  return out + "\"";
}

std::string json_strings(GVariant* strings) {
  std::string out = "[";
  GVariantIter iter;
  g_variant_iter_init(&iter, strings);
  const char* item = nullptr;
  bool first = true;
  // "&s" borrows each string from the variant, so there is nothing to free and item is valid only
  // while the variant lives.
  while (g_variant_iter_next(&iter, "&s", &item)) {
    out += (first ? "" : ",") + json_text(item);
    first = false;
  }
  return out + "]";
}

void record(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Output to a pipe is buffered in blocks, so without the flush a waiting test would not see the
  // line in time.
  std::fflush(stdout);
}

// Starts at 1 because 0 in a Notify call means that no earlier notification is replaced.
guint32 next_id = 1;

// Serves both objects and tells calls apart by method name alone, which works because the two
// interfaces share no names. Each branch must answer the invocation exactly once, since returning
// a value also gives up the handler's reference to it. Calls that are recorded are written out
// before the reply, so the line is already there when the caller continues.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  std::string name(method);
  if (name == "Notify") {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    // The "&s" strings belong to parameters, but the "@" formats hand over new references, which
    // are released below.
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    // A replacement keeps its id: two new notifications get 1 and 2, then one that replaces 1 gets
    // 1 again and the next new one gets 3.
    guint32 id = replaces ? replaces : next_id++;
    record("{\"method\":\"Notify\",\"app\":" + json_text(app) +
           ",\"summary\":" + json_text(summary) + ",\"body\":" + json_text(body) +
           ",\"actions\":" + json_strings(actions) + ",\"id\":" + std::to_string(id) + "}");
    g_variant_unref(actions);
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "GetCapabilities") {
    // The closing null marks the end of the array for the "^as" format.
    const char* capabilities[] = {"body", "actions", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "velmo-e2e", "velmo", "1", "1.2"));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    record("{\"method\":\"CloseNotification\",\"id\":" + std::to_string(id) + "}");
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {  // ShowItems, ShowFolders
    GVariant* uris = nullptr;
    const char* startup = nullptr;
    g_variant_get(parameters, "(@as&s)", &uris, &startup);
    record("{\"method\":" + json_text(method) + ",\"uris\":" + json_strings(uris) + "}");
    g_variant_unref(uris);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

int owned = 0;

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
  // The callback runs once for each name, in either order, so the ready line is printed at the
  // second.
  if (++owned == 2) {
    record("{\"ready\":true}");
  }
}

// Also called when a name could not be obtained in the first place, for example because another
// service holds it.
void on_name_lost(GDBusConnection*, const gchar* name, gpointer loop) {
  std::fprintf(stderr, "lost or could not own %s\n", name);
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

// GLib runs this from the main loop and not inside the signal handler, so quitting the loop here
// is allowed.
gboolean on_term(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  // When the bus closes, GDBus raises SIGTERM in this process, which on_term then turns into a
  // normal end of the loop.
  g_dbus_connection_set_exit_on_close(bus, TRUE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!node) {
    std::fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  GDBusInterfaceVTable table{on_call, nullptr, nullptr, {}};
  // Objects are registered before the names are requested, so a client that sees a name finds its
  // object already there.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                    &table, nullptr, nullptr, nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[1],
                                    &table, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  for (const char* name : {"org.freedesktop.Notifications", "org.freedesktop.FileManager1"}) {
    g_bus_own_name_on_connection(bus, name, G_BUS_NAME_OWNER_FLAGS_NONE, on_name_acquired,
                                 on_name_lost, loop, nullptr);
  }
  g_unix_signal_add(SIGTERM, on_term, loop);
  // The name and signal callbacks run only from here on, all on this thread, so the counters need
  // no locking.
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  return 0;
}
