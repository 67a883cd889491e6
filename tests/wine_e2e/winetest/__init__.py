"""Helpers of the wine end-to-end tests: a private wine desktop per test, the program, the
test runtime's control channel and the desktop probe."""

from .desktop import WineDesktop
from .program import Program
from .runtime_channel import RuntimeChannel
from .waiting import wait_until

__all__ = ["WineDesktop", "Program", "RuntimeChannel", "wait_until"]
