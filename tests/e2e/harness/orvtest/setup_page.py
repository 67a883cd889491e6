"""The setup page in the program's main window, seen on the screen and driven with the keyboard
and the mouse. It is a local page that runs no test harness, so its state is read from its
colours and its message from the X selection, as a person would select and copy it."""

from .image import Box, Image, bounding_box, runs
from .pointer import move_pointer, park_pointer
from .selection import read_selection
from .waiting import wait_until
from . import x11

# The page's palette in each colour scheme (background, card, accent).
LIGHT = {"bg": "#f6f5f4", "card": "#ffffff", "accent": "#1f8f55"}
DARK = {"bg": "#0b0b0e", "card": "#111116", "accent": "#3fbf78"}

PAGE_TIMEOUT = 60.0
# The page's own probe gives up after 15 s; the rest is for a loaded machine.
CHECK_TIMEOUT = 45.0


def is_red(r, g, b):
    # The error colour of either scheme (#c93a33, #ef5a52), anti-aliased text included.
    return r > 150 and r - g > 80 and r - b > 80


class SetupPage:
    """Its card holds one accent-filled button; while a check runs the button is disabled and
    drawn half transparent, so a filled button means "Conectar" is usable. The focused address
    field carries an accent outline above it. Messages are the page's only red text.

    Keep the pointer off the button (`park_pointer`): it brightens under the pointer.
    """

    def __init__(self, window, palette=LIGHT):
        self.window, self.palette = window, palette
        self.field = None

    def capture(self):
        return Image.of_window(self.window.id)

    def layout(self, image):
        """(field, button) boxes in window coordinates; (None, None) while the button is not
        usable, and field None while the field is not focused."""
        accent = image.of_colour(self.palette["accent"])
        per_row = {}
        for _, y in accent:
            per_row[y] = per_row.get(y, 0) + 1
        # Rows across the filled button; the field's outline adds only two rows at each edge.
        full = runs(sorted(y for y, count in per_row.items() if count >= 200))
        filled = [run for run in full if run[1] - run[0] >= 20]
        if not filled:
            return None, None
        top, bottom = filled[-1]
        button = bounding_box([(x, y) for x, y in accent if top <= y <= bottom])
        field = bounding_box([(x, y) for x, y in accent if y < top])
        return field, button

    def wait_until_idle(self, timeout=CHECK_TIMEOUT):
        """Waits for the usable "Conectar" button; answers the screenshot it was seen in."""
        def idle():
            image = self.capture()
            return self.layout(image)[1] is not None and image
        return wait_until(idle, timeout, 0.2, message="the setup page's button never became "
                                                      "usable (page not shown or check stuck)")

    def wait_until_ready(self, timeout=PAGE_TIMEOUT):
        """Activates the window and waits for the page with its field focused and its button
        usable."""
        def ready():
            field, button = self.layout(self.capture())
            return field is not None and button is not None and field
        self.window.activate()
        self.field = wait_until(ready, timeout, 0.2,
                                message="the setup page never showed with its field focused")
        return self

    def is_busy(self):
        """Whether a check runs: the button is shown disabled."""
        return self.layout(self.capture())[1] is None

    def click(self, point, clicks=1):
        """Clicks at `point`, in window coordinates."""
        self.window.refresh()
        move_pointer(self.window.x + point[0], self.window.y + point[1], clicks)

    def submit(self, address, replace=False):
        """Types `address` into the field and presses Enter; `replace` empties the field first
        (needs `wait_until_ready` to have found the field)."""
        if replace:
            self.click(self.field.centre)
            x11.press_keys("ctrl+a")
        x11.type_text(address)
        x11.press_keys("Return")

    def message(self, timeout=CHECK_TIMEOUT):
        """The message under the button once the check is over, selected with a triple click
        and read back from the PRIMARY selection."""
        def shown():
            image = self.capture()
            _, button = self.layout(image)
            if button is None:
                return None
            return bounding_box(
                image.matching(is_red, Box(0, button.bottom, image.width, image.height)))
        where = wait_until(shown, timeout, 0.2, message="no message appeared under the button")
        # The web view takes the selection over a moment after the clicks: wait for the change.
        before = (read_selection() or "").strip()
        self.click(where.centre, clicks=3)
        text = wait_until(lambda: (now := (read_selection() or "").strip()) != before and now,
                          10.0, message="the message could not be selected")
        park_pointer()
        return text
