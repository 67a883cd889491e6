"""What the program's windows tell assistive technologies (AT-SPI), read the way a screen
reader reads them: roles, names, texts, whether a control is enabled or checked, and where it
is on the screen. Web pages expose their elements' ids as the attribute "id".

The session bus of run_under_x.sh starts the accessibility bus on demand; the program joins
it only when started with `enable(env)`. The bindings come from the distribution's Python
(python3-gi, gir1.2-atspi-2.0)."""

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def enable(app):
    """Lets `app` (an App not started yet) join the accessibility bus: GTK stays away from it
    while NO_AT_BRIDGE is set, as run_under_x.sh sets it for every other program."""
    app.env.pop("NO_AT_BRIDGE", None)
    return app


class Node:
    """One accessible object. Each read asks the program afresh."""

    def __init__(self, accessible):
        self.accessible = accessible

    @property
    def role(self):
        return self.accessible.get_role_name()

    @property
    def name(self):
        return self.accessible.get_name() or ""

    @property
    def id(self):
        return (self.accessible.get_attributes() or {}).get("id")

    @property
    def tag(self):
        """The HTML element's tag name, for objects of a web page."""
        return (self.accessible.get_attributes() or {}).get("tag")

    @property
    def text(self):
        """The text it shows (its name when it has no text of its own, as for buttons)."""
        if "Text" in self.accessible.get_interfaces():
            text = Atspi.Text.get_text(self.accessible, 0, -1)
            if text.strip() and "\ufffc" not in text:
                return text
        return self.name

    def has_state(self, state):
        return self.accessible.get_state_set().contains(state)

    @property
    def enabled(self):
        return self.has_state(Atspi.StateType.SENSITIVE)

    @property
    def checked(self):
        return self.has_state(Atspi.StateType.CHECKED)

    @property
    def showing(self):
        return self.has_state(Atspi.StateType.SHOWING)

    def centre(self):
        """The centre of the object on the screen, (x, y)."""
        box = Atspi.Component.get_extents(self.accessible, Atspi.CoordType.SCREEN)
        return box.x + box.width // 2, box.y + box.height // 2

    def children(self):
        for index in range(self.accessible.get_child_count()):
            child = self.accessible.get_child_at_index(index)
            if child is not None:
                yield Node(child)

    def walk(self):
        yield self
        for child in self.children():
            yield from child.walk()

    def find(self, accept):
        return next((node for node in self.walk() if accept(node)), None)

    def by_id(self, element_id):
        return self.find(lambda node: node.id == element_id)


def application(pid):
    """The accessible application of the process `pid`, or None while it has not joined."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_process_id() == pid:
            return Node(app)
    return None


def document(pid, title):
    """The web document shown in the window titled `title` of process `pid`, or None."""
    app = application(pid)
    if app is None:
        return None
    for frame in app.children():
        if frame.role == "frame" and frame.name == title:
            # Names and states may be cached from an earlier look: read them afresh.
            frame.accessible.clear_cache()
            return frame.find(lambda node: node.role == "document web")
    return None
