// A stand-in for the desktop's tray on the session bus, for the end-to-end tests:
//
//   orvvesk-tray-host watcher
//       Runs a StatusNotifierWatcher. Prints one JSON line per event on standard output:
//       {"event": "ready"} once it owns its name, then {"event": "registered", "service": ...,
//       "sender": ...} for each item that registers. Ends on SIGTERM or SIGINT.
//   orvvesk-tray-host properties DEST PATH
//       Prints an item's StatusNotifierItem properties as JSON.
//   orvvesk-tray-host layout DEST PATH
//       Prints a com.canonical.dbusmenu menu's whole layout as JSON.
//   orvvesk-tray-host call DEST PATH INTERFACE METHOD ARGS
//       Calls a method with ARGS, a GVariant tuple in text form ("(0, 0)", "('x',)"), sent
//       with whatever signature the text has. Prints {"ok": true, "reply": TEXT} or
//       {"ok": false, "error": TEXT}.

#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::ordered_json;

// Plays either side of a D-Bus conversation, one mode per process, picked in main by name and
// argument count. In watcher mode a GLib main loop feeds method calls and property reads to two
// callbacks that share one Watcher, which lives on the stack of run_watcher until the loop ends.
// The other modes make one blocking request through call(), turn the reply into JSON and exit.
// Standard output carries nothing but JSON lines, while diagnostics go to standard error, so a
// test can parse the output line by line.
constexpr const char* WATCHER_XML = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem">
      <arg name="service" type="s" direction="in"/>
    </method>
    <method name="RegisterStatusNotifierHost">
      <arg name="service" type="s" direction="in"/>
    </method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

void print_line(const json& line) {
  // std::endl flushes, so a test reading through a pipe sees each event while the watcher is still
  // running. dump() without an indent escapes newlines inside strings, which keeps one event on
  // one line.
  std::cout << line.dump() << std::endl;
}

// Recurses through variants and containers, and the order of the type checks matters: "ay" and
// "a{sv}" are containers too, so they must be caught before the generic child loop. Tuples and
// arrays both become JSON arrays. For example, an a(iiay) icon of 22 by 22 with 1936 bytes gives
// [[22,22,{"bytes":1936}]].
json to_json(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    json out = to_json(inner);
    g_variant_unref(inner);
    return out;
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    return g_variant_get_string(value, nullptr);
  }
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
    return bool(g_variant_get_boolean(value));
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
    return {{"bytes", g_variant_n_children(value)}};  // pixel data: only its size matters here
  }
  if (g_variant_is_container(value)) {
    json out = json::array();
    if (g_variant_is_of_type(value, G_VARIANT_TYPE("a{sv}"))) {
      out = json::object();
      GVariantIter iter;
      g_variant_iter_init(&iter, value);
      const char* key = nullptr;
      GVariant* entry = nullptr;
      // "&s" lends a key that points into value and must not be freed. "v" hands over a new
      // reference to the already unwrapped content, so each entry needs its unref.
      while (g_variant_iter_next(&iter, "{&sv}", &key, &entry)) {
        out[key] = to_json(entry);
        g_variant_unref(entry);
      }
      return out;
    }
    for (gsize i = 0; i < g_variant_n_children(value); ++i) {
      GVariant* child = g_variant_get_child_value(value, i);
      out.push_back(to_json(child));
      g_variant_unref(child);
    }
    return out;
  }
  // Remaining basic types, such as 64-bit integers and doubles, become strings in GVariant text
  // form. The TRUE asks for type annotations, so a uint64 of 5 reads "uint64 5".
  char* text = g_variant_print(value, TRUE);
  json out = std::string(text);
  g_free(text);
  return out;
}

GDBusConnection* session() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::cerr << "no session bus: " << error->message << '\n';
    std::exit(2);
  }
  return bus;
}

// Calls and prints {"ok", "reply"/"error"}; the reply itself for the caller.
GVariant* call(GDBusConnection* bus, const char* dest, const char* path, const char* interface,
               const char* method, GVariant* args, std::string* error_text) {
  GError* error = nullptr;
  // The null reply type accepts any reply signature, which lets call mode reach arbitrary methods.
  // The wait is limited to 10000 ms. A non-null reply belongs to the caller, who must unref it; on
  // null, error_text holds the reason.
  GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) {
    *error_text = error->message;
    g_error_free(error);
  }
  return reply;
}

// ---- watcher ----

struct Watcher {
  // Service texts in order of arrival, exactly as sent; a repeated registration is added again.
  // Both callbacks run on the main loop's thread, so no lock is needed.
  std::vector<std::string> items;
  GDBusConnection* bus = nullptr;
};

void on_watcher_method(GDBusConnection* bus, const char* sender, const char*, const char*,
                       const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer data) {
  auto* watcher = static_cast<Watcher*>(data);
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const char* service = nullptr;
    // GDBus has checked the arguments against WATCHER_XML before this runs, so the tuple is known
    // to be (s). The borrowed string lasts only as long as parameters; push_back makes the copy
    // that stays.
    g_variant_get(parameters, "(&s)", &service);
    watcher->items.push_back(service);
    print_line({{"event", "registered"}, {"service", service}, {"sender", sender}});
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", service), nullptr);
  }
  // Every invocation needs one answer, or the caller waits until its timeout. Null stands for an
  // empty reply, and this is all that RegisterStatusNotifierHost gets.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_watcher_property(GDBusConnection*, const char*, const char*, const char*,
                              const char* name, GError**, gpointer data) {
  auto* watcher = static_cast<Watcher*>(data);
  if (std::strcmp(name, "RegisteredStatusNotifierItems") == 0) {
    std::vector<const char*> items;
    for (const auto& item : watcher->items) items.push_back(item.c_str());
    // The pointers refer to strings owned by the Watcher, and GLib copies them before the vector
    // goes away. The length is passed because the vector has no terminating null.
    return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
  }
  // True from the start, without waiting for a host to register, so a program that looks for a
  // host before showing its icon finds one.
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  return g_variant_new_int32(0);
}

int run_watcher() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Watcher watcher;
  watcher.bus = session();
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
  static const GDBusInterfaceVTable vtable{on_watcher_method, on_watcher_property, nullptr, {}};
  // The object is exported before the name is requested, so a client that reacts to the name
  // appearing finds the object already there.
  g_dbus_connection_register_object(watcher.bus, "/StatusNotifierWatcher", node->interfaces[0],
                                    &vtable, &watcher, nullptr, nullptr);
  g_bus_own_name_on_connection(
      watcher.bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char*, gpointer) {
        print_line({{"event", "ready"}});
      },
      [](GDBusConnection*, const char*, gpointer) {
        std::cerr << "the watcher's name is taken\n";
        std::exit(3);
      },
      nullptr, nullptr);
  // GLib runs this from the main loop rather than inside the signal handler, so calling into GLib
  // here is allowed.
  auto quit = [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_main_loop_run(loop);
  // Replies and signals may still be queued for sending, so they are written out before the
  // process ends.
  g_dbus_connection_flush_sync(watcher.bus, nullptr, nullptr);
  return 0;
}

// ---- one-off calls ----

int print_call(const char* dest, const char* path, const char* interface, const char* method,
               const char* args_text) {
  GError* error = nullptr;
  GVariant* args = g_variant_parse(nullptr, args_text, nullptr, nullptr, &error);
  // Text such as "5" parses without an error but is not a tuple, so error may be null here and the
  // message then quotes the text itself.
  if (args == nullptr || !g_variant_is_of_type(args, G_VARIANT_TYPE_TUPLE)) {
    std::cerr << "ARGS must be a tuple: " << (error ? error->message : args_text) << '\n';
    return 2;
  }
  std::string error_text;
  GVariant* reply = call(session(), dest, path, interface, method, args, &error_text);
  if (reply == nullptr) {
    // A D-Bus error is a result the test may be expecting, so it goes to standard output with
    // status 0, unlike in the properties and layout modes.
    print_line({{"ok", false}, {"error", error_text}});
    return 0;
  }
  char* text = g_variant_print(reply, TRUE);
  print_line({{"ok", true}, {"reply", text}});
  g_free(text);
  g_variant_unref(reply);
  return 0;
}

int print_properties(const char* dest, const char* path) {
  std::string error_text;
  GVariant* reply = call(session(), dest, path, "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", "org.kde.StatusNotifierItem"), &error_text);
  if (reply == nullptr) {
    std::cerr << error_text << '\n';
    return 1;
  }
  GVariant* properties = g_variant_get_child_value(reply, 0);
  print_line(to_json(properties));
  g_variant_unref(properties);
  g_variant_unref(reply);
  return 0;
}

json layout_node(GVariant* node) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  // Each "@" yields a new reference to the child still packed, hence the two unrefs at the end.
  // The node must have exactly the type (ia{sv}av).
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  json out{{"id", id}, {"properties", to_json(properties)}, {"children", json::array()}};
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Children arrive boxed as variants, so each is unwrapped once before the recursion. A leaf
    // keeps its empty "children" array.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    out["children"].push_back(layout_node(child));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return out;
}

int print_layout(const char* dest, const char* path) {
  std::string error_text;
  const char* no_properties[] = {nullptr};
  // Parent 0 is the menu's root, depth -1 asks for all levels, and an empty name list asks for
  // every property. "^as" reads a null-terminated array, so the lone nullptr is that empty list.
  GVariant* reply = call(session(), dest, path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii^as)", 0, -1, no_properties), &error_text);
  if (reply == nullptr) {
    std::cerr << error_text << '\n';
    return 1;
  }
  // Child 0 of the reply is the layout's revision number; the tree itself is child 1.
  GVariant* root = g_variant_get_child_value(reply, 1);
  print_line(layout_node(root));
  g_variant_unref(root);
  g_variant_unref(reply);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "watcher" && argc == 2) return run_watcher();
  if (mode == "properties" && argc == 4) return print_properties(argv[2], argv[3]);
  if (mode == "layout" && argc == 4) return print_layout(argv[2], argv[3]);
  if (mode == "call" && argc == 7) return print_call(argv[2], argv[3], argv[4], argv[5], argv[6]);
  std::cerr << "usage: orvvesk-tray-host watcher | properties DEST PATH | layout DEST PATH | "
               "call DEST PATH INTERFACE METHOD ARGS\n";
  return 2;
}
