"""The settings window ("Configurações do Orv Vesk") as a person uses it: read what its local
page shows, press its buttons with the keyboard."""

import re

from . import x11
from .pointer import move_pointer
from .selection import read_selection
from .waiting import wait_until

TITLE = "^Configurações do Orv Vesk$"


class SettingsWindow:
    def __init__(self, window):
        self.window = window

    @classmethod
    def open_from_panel(cls, app, panel, page_path="/admin/", timeout=60.0):
        """Opens the window through a panel page's `open_settings` and waits for it."""
        panel.run_script(panel.address(page_path), "return await __ORV_SHELL__.invoke("
                         "'open_settings', {});", exact=True, timeout=timeout)
        return cls(app.wait_for_window(title=TITLE, timeout=timeout))

    def text(self):
        """All text of the page, selected as a person would select it."""
        self.window.refresh()
        self.window.activate()
        move_pointer(self.window.x + 8, self.window.y + 8, clicks=1)
        x11.press_keys("ctrl+a")
        return read_selection() or ""

    def wait_for_text(self, expected, timeout=60.0):
        """The page's text once `expected` (a regular expression) shows in it."""
        return wait_until(lambda: (t := self.text()) and re.search(expected, t) and t, timeout,
                          0.5, message=f"{expected!r} never showed; page: {self.text()!r}")

    def press_install(self):
        """Presses the install button by its access key (Alt + I)."""
        self.window.refresh()
        self.window.activate()
        x11.press_keys("alt+i")

    def press_check(self):
        """Presses "Procurar atualização" by its access key (Alt + P)."""
        self.window.refresh()
        self.window.activate()
        x11.press_keys("alt+p")
