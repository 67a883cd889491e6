"""Screenshots as pixels, for what only the screen shows: a local page of the program runs no
test harness, so its state is read from its colours (a button's fill, a red message)."""

import re
import subprocess
from dataclasses import dataclass


@dataclass(frozen=True)
class Box:
    left: int
    top: int
    right: int  # exclusive
    bottom: int  # exclusive

    @property
    def width(self):
        return self.right - self.left

    @property
    def height(self):
        return self.bottom - self.top

    @property
    def centre(self):
        return ((self.left + self.right) // 2, (self.top + self.bottom) // 2)


def hex_colour(text):
    """(r, g, b) of "#rrggbb"."""
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


class Image:
    """An RGB image: `Image.of_window(id)` captures a window as the screen shows it."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    @classmethod
    def of_window(cls, window_id):
        return cls.from_ppm(_capture(["import", "-window", str(window_id), "-depth", "8", "ppm:-"]))

    @classmethod
    def from_file(cls, path):
        return cls.from_ppm(_capture(["convert", str(path), "-depth", "8", "ppm:-"]))

    @classmethod
    def from_ppm(cls, data):
        # Binary PPM (P6): magic, width, height, maximum value, one white-space byte, pixels.
        # The pixels may begin with bytes that look like white space: split the header only.
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not header or int(header.group(3)) != 255:
            raise ValueError("not an 8-bit binary PPM image")
        width, height = int(header.group(1)), int(header.group(2))
        return cls(width, height, data[header.end():header.end() + width * height * 3])

    def at(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])

    def matching(self, accept, box=None):
        """(x, y) of every pixel whose (r, g, b) `accept` takes, row by row, in `box`."""
        box = box or Box(0, 0, self.width, self.height)
        found = []
        for y in range(max(box.top, 0), min(box.bottom, self.height)):
            row = y * self.width * 3
            for x in range(max(box.left, 0), min(box.right, self.width)):
                offset = row + x * 3
                if accept(self.pixels[offset], self.pixels[offset + 1], self.pixels[offset + 2]):
                    found.append((x, y))
        return found

    def of_colour(self, colour, tolerance=2, box=None):
        r0, g0, b0 = hex_colour(colour) if isinstance(colour, str) else colour
        return self.matching(lambda r, g, b: abs(r - r0) <= tolerance and
                             abs(g - g0) <= tolerance and abs(b - b0) <= tolerance, box)


def bounding_box(points):
    """The smallest Box around `points`, or None when there are none."""
    if not points:
        return None
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    return Box(min(xs), min(ys), max(xs) + 1, max(ys) + 1)


def runs(values):
    """Consecutive integers of a sorted sequence grouped as (first, last) pairs."""
    groups = []
    for value in values:
        if groups and value == groups[-1][1] + 1:
            groups[-1][1] = value
        else:
            groups.append([value, value])
    return [tuple(g) for g in groups]


def _capture(command):
    done = subprocess.run(command, capture_output=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed: {done.stderr.decode(errors='replace')}")
    return done.stdout
