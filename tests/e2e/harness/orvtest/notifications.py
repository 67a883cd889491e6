"""A small org.freedesktop.Notifications service on the test's private session bus.

It records every notification the program sends and, when asked, clicks one of its actions the
way a desktop notification server does (ActionInvoked, then NotificationClosed with reason 2).
It can advertise the "actions" capability or leave it out, so tests cover both kinds of server.

The service itself runs in a child process (this same file run as a script) on Gio, because the
interpreter that runs the tests need not have the GObject bindings; the child talks to the test
over its standard input and output, one JSON object per line:

    child -> test   {"event": "ready"} | {"event": "notify", "notification": {...}}
                    | {"event": "invoked", "id": N} | {"event": "error", "message": "..."}
    test -> child   {"invoke": N, "key": "default"} | {"close": N}

Usage:
    server = NotificationServer(actions=True).start()
    ...
    note = server.wait_for("Nova mensagem", timeout=30)
    server.invoke_action(note["id"])
    server.stop()
"""

import json
import os
import shutil
import subprocess
import sys
import threading
import time

BUS_NAME = "org.freedesktop.Notifications"
OBJECT_PATH = "/org/freedesktop/Notifications"


def _interpreter_with_gi():
    """A Python that can import gi: this one if it can, else the system's."""
    candidates = [sys.executable, "/usr/bin/python3", shutil.which("python3")]
    for candidate in candidates:
        if not candidate or not os.path.exists(candidate):
            continue
        probe = subprocess.run([candidate, "-c", "import gi; gi.require_version('Gio', '2.0')"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode == 0:
            return candidate
    raise RuntimeError("no Python with the GObject bindings (python3-gi) found")


class NotificationServer:
    """Owns org.freedesktop.Notifications on the session bus of DBUS_SESSION_BUS_ADDRESS."""

    def __init__(self, actions=True, name="orvtest", timeout=15.0):
        self.actions = actions
        self.name = name
        self.timeout = timeout
        self._process = None
        self._reader = None
        self._lock = threading.Condition()
        self._notifications = []
        self._invoked = set()
        self._ready = False
        self._error = None

    def start(self):
        arguments = [_interpreter_with_gi(), os.path.abspath(__file__), "--name", self.name]
        if self.actions:
            arguments.append("--actions")
        self._process = subprocess.Popen(arguments, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True, bufsize=1)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        with self._lock:
            ready = self._lock.wait_for(lambda: self._ready or self._error or self._ended(),
                                        self.timeout)
            failure = self._error or ("service ended" if self._ended() else None)
        if not ready or failure:
            self.stop()
            raise RuntimeError(f"notification server did not start: {failure or 'time-out'}")
        return self

    def stop(self):
        if self._process is None:
            return
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(5)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()
        for stream in (self._process.stdin, self._process.stdout):
            try:
                stream.close()
            except OSError:
                pass
        self._process = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *_):
        self.stop()

    def notifications(self):
        """Every notification received so far, oldest first: dicts with id, app_name, summary,
        body, actions (list of [key, label] pairs) and hints (a dict)."""
        with self._lock:
            return [dict(n) for n in self._notifications]

    def wait_for(self, predicate_or_summary, timeout=30.0):
        """The first notification (oldest first) that matches: a callable gets the dict, a
        string must equal the summary. Raises TimeoutError when none arrives in time."""
        if callable(predicate_or_summary):
            matches = predicate_or_summary
        else:
            matches = lambda note: note["summary"] == predicate_or_summary  # noqa: E731

        def found():
            return next((n for n in self._notifications if matches(n)), None)

        with self._lock:
            note = self._lock.wait_for(found, timeout)
            if note is None:
                raise TimeoutError(f"no notification matching {predicate_or_summary!r} within "
                                   f"{timeout:g} s; received: {self._notifications!r}")
            return dict(note)

    def invoke_action(self, id, key="default", timeout=10.0):
        """Clicks action `key` of notification `id`, as a user would."""
        self._send({"invoke": int(id), "key": key})
        with self._lock:
            if not self._lock.wait_for(lambda: int(id) in self._invoked, timeout):
                raise TimeoutError(f"notification server did not invoke {key!r} on {id}")

    def close(self, id):
        """Closes notification `id` as if it expired."""
        self._send({"close": int(id)})

    def _send(self, message):
        if self._process is None or self._process.poll() is not None:
            raise RuntimeError("notification server is not running")
        self._process.stdin.write(json.dumps(message) + "\n")
        self._process.stdin.flush()

    def _ended(self):
        return self._process is None or self._process.poll() is not None

    def _read(self):
        stream = self._process.stdout
        for line in stream:
            try:
                message = json.loads(line)
            except ValueError:
                continue
            with self._lock:
                event = message.get("event")
                if event == "ready":
                    self._ready = True
                elif event == "notify":
                    self._notifications.append(message["notification"])
                elif event == "invoked":
                    self._invoked.add(message["id"])
                elif event == "error":
                    self._error = message.get("message", "error")
                self._lock.notify_all()
        with self._lock:
            self._lock.notify_all()


# ---- the service, run in the child process -------------------------------------------------

_INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def _plain(value):
    """A JSON-friendly form of an unpacked variant (image data and other bytes become text)."""
    if isinstance(value, dict):
        return {str(k): _plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    return repr(value)


def _serve(name, with_actions):
    from gi.repository import Gio, GLib

    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(_INTROSPECTION)
    state = {"next_id": 1, "open": set(), "connection": None}
    out_lock = threading.Lock()

    def emit(message):
        with out_lock:
            sys.stdout.write(json.dumps(message) + "\n")
            sys.stdout.flush()

    def signal(member, parameters):
        state["connection"].emit_signal(None, OBJECT_PATH, BUS_NAME, member, parameters)

    def closed(id, reason):
        if id in state["open"]:
            state["open"].discard(id)
            signal("NotificationClosed", GLib.Variant("(uu)", (id, reason)))

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            capabilities = ["body", "body-markup"] + (["actions"] if with_actions else [])
            invocation.return_value(GLib.Variant("(as)", (capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", (name, "orvtest", "1.0", "1.2")))
        elif method == "Notify":
            app_name, replaces, _icon, summary, body, actions, hints, _timeout = parameters.unpack()
            id = replaces if replaces and replaces in state["open"] else state["next_id"]
            if id == state["next_id"]:
                state["next_id"] += 1
            state["open"].add(id)
            pairs = [list(actions[i:i + 2]) for i in range(0, len(actions) - 1, 2)]
            invocation.return_value(GLib.Variant("(u)", (id,)))
            emit({"event": "notify", "notification": {
                "id": id, "app_name": app_name, "summary": summary, "body": body,
                "actions": pairs, "hints": _plain(hints)}})
        elif method == "CloseNotification":
            (id,) = parameters.unpack()
            closed(id, 3)
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_bus(connection, _name):
        state["connection"] = connection
        connection.register_object(OBJECT_PATH, node.interfaces[0], on_call, None, None)

    def on_name_acquired(_connection, _name):
        emit({"event": "ready"})

    def on_name_lost(_connection, _name):
        emit({"event": "error", "message": f"could not own {BUS_NAME} (is another server up?)"})
        loop.quit()

    def on_command(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        try:
            command = json.loads(line)
        except ValueError:
            return True
        if "invoke" in command:
            id = command["invoke"]
            signal("ActionInvoked", GLib.Variant("(us)", (id, command.get("key", "default"))))
            closed(id, 2)
            state["connection"].flush_sync(None)
            emit({"event": "invoked", "id": id})
        elif "close" in command:
            closed(command["close"], 1)
        return True

    Gio.bus_own_name(Gio.BusType.SESSION, BUS_NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                     on_bus, on_name_acquired, on_name_lost)
    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                      on_command)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, 15, loop.quit)  # SIGTERM from stop()
    loop.run()


if __name__ == "__main__":
    import argparse

    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--name", default="orvtest")
    parser.add_argument("--actions", action="store_true")
    options = parser.parse_args()
    _serve(options.name, options.actions)
