"""End-to-end test harness for Orv Vesk: a throw-away session, the reference panel server with
remote control of its pages, the real program, and X11 helpers."""

from .app import App
from .browser import HeadlessBrowser, chromium_binary
from .panel import Panel, ScriptError
from .session import APP_ID, Session
from .waiting import wait_until
from .x11 import Window

__all__ = ["APP_ID", "App", "HeadlessBrowser", "Panel", "ScriptError", "Session", "Window",
           "chromium_binary", "wait_until"]
