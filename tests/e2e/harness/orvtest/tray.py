"""The desktop's tray, played by the test: a StatusNotifierWatcher on the session bus with a
reader of items and their D-Bus menus ($ORV_TRAY_HOST_BIN, orvvesk-tray-host), and an XEmbed
system tray (trayer) on the X display."""

import json
import os
import re
import subprocess
import tempfile
from pathlib import Path

from . import x11
from .waiting import wait_until

ITEM_PATH = "/StatusNotifierItem"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"


def _tool():
    binary = os.environ.get("ORV_TRAY_HOST_BIN")
    if not binary:
        raise RuntimeError("ORV_TRAY_HOST_BIN is not set (path of orvvesk-tray-host)")
    return binary


def _run(*args, timeout=20.0):
    done = subprocess.run([_tool(), *args], capture_output=True, text=True, timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError(f"orvvesk-tray-host {' '.join(args)} failed ({done.returncode}): "
                           f"{done.stderr}")
    return json.loads(done.stdout)


def call(service, path, interface, method, args="()"):
    """Calls a method with `args` in GVariant text form, sent with the signature the text has
    (so a test can send what the interface does not expect). Answers {"ok", "reply"/"error"}."""
    return _run("call", service, path, interface, method, args)


def properties(service, path=ITEM_PATH):
    return _run("properties", service, path)


def menu_layout(service, menu_path):
    """The menu's root node: {id, properties, children}, recursively."""
    return _run("layout", service, menu_path)


def menu_rows(node, indent=""):
    """One line per entry, as "label|kind", submenus' entries indented under them; kind is
    "plain", "separator", "submenu" or "check on"/"check off", with " disabled" added."""
    rows = []
    for child in node["children"]:
        props = child["properties"]
        if props.get("type") == "separator":
            kind = "separator"
        elif props.get("children-display") == "submenu":
            kind = "submenu"
        elif props.get("toggle-type") == "checkmark":
            kind = "check on" if props.get("toggle-state") == 1 else "check off"
        else:
            kind = "plain"
        if props.get("enabled", True) is False:
            kind += " disabled"
        rows.append(f"{indent}{props.get('label', '')}|{kind}")
        rows.extend(menu_rows(child, indent + "  "))
    return rows


def find_entry(node, label):
    """The D-Bus id of the entry with this label, anywhere in the menu."""
    for child in node["children"]:
        if child["properties"].get("label") == label:
            return child["id"]
        found = find_entry(child, label)
        if found is not None:
            return found
    return None


class StatusNotifierWatcher:
    """A StatusNotifierWatcher that records the items registering with it."""

    def __init__(self):
        self.process = None
        self.log = None

    def start(self, timeout=10.0):
        self.log = Path(tempfile.mkstemp(prefix="orv-watcher-", suffix=".log")[1])
        with open(self.log, "wb") as out:
            self.process = subprocess.Popen([_tool(), "watcher"], stdout=out,
                                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        wait_until(lambda: any(e.get("event") == "ready" for e in self.events()), timeout,
                   message="the StatusNotifierWatcher did not take its name")
        return self

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.process = None

    def events(self):
        try:
            lines = self.log.read_text().splitlines()
        except FileNotFoundError:
            return []
        return [json.loads(line) for line in lines if line.startswith("{")]

    def registrations(self):
        return [e for e in self.events() if e.get("event") == "registered"]

    def wait_for_item(self, timeout=30.0):
        """The first registered item: its service (bus name) and the sender's unique name."""
        return wait_until(lambda: next(iter(self.registrations()), None), timeout,
                          message=f"no item registered; watcher said: {self.events()}")

    def close(self):
        self.stop()
        if self.log is not None:
            self.log.unlink(missing_ok=True)


class TrayItem:
    """The program's StatusNotifierItem, reached the way a tray host reaches it."""

    def __init__(self, service):
        self.service = service

    def properties(self):
        return properties(self.service)

    def menu_path(self):
        return self.properties()["Menu"]

    def layout(self):
        return menu_layout(self.service, self.menu_path())

    def activate(self, x=0, y=0):
        return call(self.service, ITEM_PATH, ITEM_INTERFACE, "Activate", f"({x}, {y})")

    def click(self, label):
        """Sends "clicked" for the entry with this label, as a host does for a user's click."""
        entry = find_entry(self.layout(), label)
        if entry is None:
            raise AssertionError(f"no entry {label!r} in the menu: {menu_rows(self.layout())}")
        return call(self.service, self.menu_path(), MENU_INTERFACE, "Event",
                    f"({entry}, 'clicked', <''>, uint32 0)")


class XEmbedTray:
    """trayer, a system tray of the XEmbed kind, at the top right of the screen."""

    def __init__(self):
        self.process = None

    def start(self, timeout=10.0):
        self.process = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
             "--height", "32", "--SetDockType", "true", "--expand", "false"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        wait_until(self.running, timeout, message="trayer did not take the system tray")
        return self

    def running(self):
        if self.process.poll() is not None:
            raise RuntimeError(f"trayer ended with {self.process.returncode}")
        output = x11.run_tool("xdotool", "search", "--class", "trayer", check=False)
        return bool(output.split())

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.process = None


def docked_icon(app_pid):
    """The program's icon window inside an XEmbed tray, or None: a small viewable window of
    the program that is not a top-level window."""
    for window_id in x11.search_windows("--pid", str(app_pid), visible_only=True):
        info = x11.run_tool("xwininfo", "-id", str(window_id), "-children", check=False)
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", info)
        root = re.search(r"Root window id: (0x[0-9a-f]+)", info)
        if not parent or not root or parent.group(1) == root.group(1):
            continue
        window = x11.Window.read(window_id)
        if window.viewable and 0 < window.width <= 64 and 0 < window.height <= 64:
            return window
    return None
