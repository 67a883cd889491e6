"""Windows on the X display, seen and driven the way a user would: xdotool, xwininfo, xprop,
wmctrl and ImageMagick's import."""

import re
import subprocess
from dataclasses import dataclass


def run_tool(*command, timeout=10.0, check=True):
    """Runs an X tool and returns its standard output as text."""
    done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    if check and done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({done.returncode}): {done.stderr}")
    return done.stdout


def search_windows(*criteria, visible_only=True):
    """Window ids that `xdotool search` finds for the given criteria (e.g. "--pid", "123")."""
    command = ["xdotool", "search"]
    if visible_only:
        command.append("--onlyvisible")
    # xdotool exits 1 when nothing matches: that is an empty answer, not a failure.
    output = run_tool(*command, *criteria, check=False)
    return [int(line) for line in output.split()]


@dataclass
class Window:
    """A top-level window: its X id, title, class, on-screen geometry and map state."""

    id: int
    title: str = ""
    wm_class: str = ""
    x: int = 0
    y: int = 0
    width: int = 0
    height: int = 0
    viewable: bool = False

    @classmethod
    def read(cls, window_id):
        window = cls(window_id)
        window.refresh()
        return window

    def refresh(self):
        info = self._window_info()
        title = re.search(r'xwininfo: Window id: \S+ "(.*)"', info)
        self.title = title.group(1) if title else ""

        def number(label):
            return int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))

        self.x = number("Absolute upper-left X")
        self.y = number("Absolute upper-left Y")
        self.width = number("Width")
        self.height = number("Height")
        self.viewable = "IsViewable" in info
        wm_class = run_tool("xprop", "-id", str(self.id), "WM_CLASS", check=False)
        names = re.findall(r'"([^"]*)"', wm_class)
        self.wm_class = names[-1] if names else ""
        return self

    def _window_info(self, attempts=3):
        # xwininfo also walks the window's parents: when the window manager destroys the frame
        # of a window being hidden at that moment, the query fails on the frame's id. The
        # window itself is fine; ask again.
        for attempt in range(attempts):
            try:
                return run_tool("xwininfo", "-id", str(self.id))
            except RuntimeError as error:
                if attempt == attempts - 1 or f"{self.id:#x}" in str(error):
                    raise

    @property
    def geometry(self):
        return (self.x, self.y, self.width, self.height)

    def states(self):
        """The EWMH states the window manager reports (e.g. "_NET_WM_STATE_ABOVE")."""
        output = run_tool("xprop", "-id", str(self.id), "_NET_WM_STATE", check=False)
        return set(re.findall(r"_NET_WM_STATE_\w+", output))

    def frame_extents(self):
        """(left, right, top, bottom): what the window manager's frame adds around the window
        (_NET_FRAME_EXTENTS); zeros when it says nothing."""
        output = run_tool("xprop", "-id", str(self.id), "_NET_FRAME_EXTENTS", check=False)
        numbers = re.findall(r"-?\d+", output.split("=", 1)[-1]) if "=" in output else []
        return tuple(int(n) for n in numbers[:4]) if len(numbers) >= 4 else (0, 0, 0, 0)

    def frame(self):
        """(x, y, width, height) of the window with its frame, as it stands on the screen."""
        left, right, top, bottom = self.frame_extents()
        return (self.x - left, self.y - top, self.width + left + right,
                self.height + top + bottom)

    def move(self, x, y):
        """Moves the window as a program asking the window manager would (its frame's
        top-left corner goes to x, y)."""
        run_tool("xdotool", "windowmove", str(self.id), str(x), str(y))

    def activate(self):
        run_tool("xdotool", "windowactivate", "--sync", str(self.id))

    def close(self):
        """Asks the window manager to close the window, as the title bar's button does."""
        run_tool("wmctrl", "-i", "-c", hex(self.id))

    def screenshot(self, path):
        run_tool("import", "-window", str(self.id), str(path), timeout=30)


def focused_window_id():
    """The top-level window with the keyboard focus (xdotool climbs from GTK's focus proxy)."""
    output = run_tool("xdotool", "getwindowfocus", check=False).strip()
    return int(output) if output.isdigit() else None


def active_window_id():
    """The window the window manager calls active (_NET_ACTIVE_WINDOW)."""
    output = run_tool("xdotool", "getactivewindow", check=False).strip()
    return int(output) if output.isdigit() else None


def press_keys(*keys, delay_ms=12):
    """Presses key combinations (xdotool names, e.g. "ctrl+comma") on the focused window;
    keys grabbed on the root window (global shortcuts) receive them too."""
    run_tool("xdotool", "key", "--clearmodifiers", "--delay", str(delay_ms), *keys)


def type_text(text, delay_ms=12):
    run_tool("xdotool", "type", "--clearmodifiers", "--delay", str(delay_ms), text)


def click(x, y, button=1):
    run_tool("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button))


def screenshot(path):
    """The whole screen as an image file."""
    run_tool("import", "-window", "root", str(path), timeout=30)


def work_area():
    """(x, y, width, height) of the screen less panels and docks (_NET_WORKAREA of the
    current desktop)."""
    output = run_tool("xprop", "-root", "_NET_WORKAREA")
    numbers = [int(n) for n in re.findall(r"-?\d+", output.split("=", 1)[1])]
    return tuple(numbers[:4])


def screen_size():
    output = run_tool("xdotool", "getdisplaygeometry")
    width, height = output.split()
    return int(width), int(height)


def stacking_order():
    """The managed windows from bottom to top, as the window manager publishes them
    (_NET_CLIENT_LIST_STACKING)."""
    output = run_tool("xprop", "-root", "_NET_CLIENT_LIST_STACKING", check=False)
    return [int(n, 16) for n in re.findall(r"0x[0-9a-fA-F]+", output)]


def set_strut(window_id, top):
    """Reserves `top` pixels at the top of the screen for the window, as a panel does; 0 gives
    them back. The window manager shrinks the work area accordingly."""
    if top:
        width, _ = screen_size()
        run_tool("xprop", "-id", str(window_id), "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set",
                 "_NET_WM_STRUT_PARTIAL", f"0,0,{top},0,0,0,0,0,0,{width - 1},0,0")
    else:
        run_tool("xprop", "-id", str(window_id), "-remove", "_NET_WM_STRUT_PARTIAL")
