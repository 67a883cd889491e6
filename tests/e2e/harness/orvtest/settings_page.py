"""The settings window and its local page, read through the accessibility tree and driven
with the mouse and the keyboard as a person would.

A local page runs no test harness; its elements keep their ids in the accessibility tree, so
`text("version")` reads what the element with id "version" shows. Hidden elements are not in
the tree: `shown(id)` is False for them."""

from gi.repository import GLib

from . import accessibility, x11
from .pointer import move_pointer
from .waiting import wait_until

TITLE = "Configurações do Orv Vesk"
PAGE_TIMEOUT = 60.0
# The dash the page shows until the application's settings arrive.
NOT_LOADED = "—"
# How close to the window's edges an element may be to be clicked, and the mouse wheel.
SCROLL_MARGIN = 24
WHEEL_UP, WHEEL_DOWN = "4", "5"
# Objects whose text is only that of what they hold.
CONTAINERS = ("document web", "landmark", "label", "scroll pane", "scroll bar", "panel")


class SettingsPage:
    def __init__(self, app, window):
        self.app, self.window = app, window
        self.closed = False

    @classmethod
    def open(cls, app, panel, timeout=PAGE_TIMEOUT):
        """Opens the settings window from a panel page (as the panel's own settings link
        does; the island's page may too) and waits until the page shows the application's
        settings."""
        panel.run_script(panel.address("/admin/"),
                         "return await __ORV_SHELL__.invoke('open_settings', {});",
                         timeout=timeout)
        window = app.wait_for_window(title=f"^{TITLE}$", timeout=timeout)
        page = cls(app, window)
        page.wait_for(lambda p: p.text("version") not in (None, NOT_LOADED),
                      "the settings page never showed the application's settings", timeout)
        return page

    # -- reading ---------------------------------------------------------------------------------

    def document(self):
        found = accessibility.document(self.app.pid, TITLE)
        if found is None:
            raise LookupError("the settings page is not in the accessibility tree")
        return found

    def element(self, element_id):
        """The accessible object of the element with `element_id`; None while it is hidden."""
        return self.document().by_id(element_id)

    def text(self, element_id):
        node = self.element(element_id)
        return None if node is None else node.text.strip()

    def shown(self, element_id):
        return self.element(element_id) is not None

    def enabled(self, element_id):
        return self.element(element_id).enabled

    def checked(self, element_id):
        return self.element(element_id).checked

    def texts(self):
        """Every text the page shows, in document order. Switches show none of their own."""
        shown = []
        for node in self.document().walk():
            if node.role in CONTAINERS or (node.role == "toggle button" and node.tag == "input"):
                continue
            text = node.text.strip()
            if text:
                shown.append(text)
        return shown

    def wait_for(self, predicate, message, timeout=20.0):
        """Waits until `predicate(page)` holds; the tree may change while it is read."""
        return wait_until(lambda: predicate(self), timeout, 0.1, message=message,
                          ignore=(LookupError, AttributeError, GLib.Error))

    def wait_for_text(self, element_id, expected, timeout=20.0):
        return self.wait_for(lambda p: p.text(element_id) == expected,
                             f"{element_id!r} never read {expected!r}", timeout)

    # -- acting ------------------------------------------------------------------------------------

    def activate(self):
        self.window.activate()

    def click(self, element_id):
        """Clicks the middle of the element with the mouse, scrolling the page with the wheel
        first when the element is outside the window."""
        self.activate()
        self.window.refresh()
        x, y = self.wait_for(lambda p: p.reachable(element_id),
                             f"the element {element_id!r} could not be brought into view")
        move_pointer(x, y, clicks=1)

    def reachable(self, element_id):
        """The element's centre on the screen once it is inside the window; otherwise turns
        the mouse wheel one step towards it and answers None."""
        node = self.element(element_id)
        if node is None:
            return None
        x, y = node.centre()
        top, bottom = self.window.y + SCROLL_MARGIN, self.window.y + self.window.height \
            - SCROLL_MARGIN
        if top <= y <= bottom:
            return x, y
        move_pointer(self.window.x + self.window.width // 2,
                     self.window.y + self.window.height // 2)
        x11.run_tool("xdotool", "click", WHEEL_DOWN if y > bottom else WHEEL_UP)
        return None

    def press(self, *keys):
        """Presses key combinations (xdotool names) in the settings window."""
        self.activate()
        x11.press_keys(*keys)

    def close(self):
        """Closes the window as its title bar's button does; once is enough."""
        if self.closed:
            return
        self.closed = True
        try:
            self.window.close()
        except RuntimeError:
            pass
        wait_until(lambda: all(w.title != TITLE for w in self.app.windows()), 20.0,
                   message="the settings window stayed open")
