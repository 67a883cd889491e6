"""The mouse pointer, moved and clicked with xdotool."""

from . import x11


def move_pointer(x, y, clicks=0):
    """Moves the pointer to (x, y) on the screen and clicks there `clicks` times in a row (a
    triple click selects a paragraph)."""
    # No --sync: xdotool waits forever for a motion when the pointer is there already. The
    # server handles the motion before the clicks that follow it either way.
    command = ["xdotool", "mousemove", str(x), str(y)]
    if clicks:
        command += ["click", "--repeat", str(clicks), "--delay", "80", "1"]
    x11.run_tool(*command)


def park_pointer():
    """Puts the pointer in the bottom-right corner of the screen, away from hover effects."""
    width, height = x11.screen_size()
    move_pointer(width - 1, height - 1)
