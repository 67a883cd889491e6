"""The X keyboard as global shortcuts see it: key presses sent from outside any window, the
lock state, and another X client that holds a key combination (through libX11 with ctypes,
so no Python X binding is needed)."""

import ctypes
import ctypes.util

from . import x11

_ControlMask = 1 << 2
_ShiftMask = 1 << 0
_Mod1Mask = 1 << 3  # Alt on the usual keymaps
_GrabModeAsync = 1
_XkbUseCoreKbd = 0x0100

_MODIFIER_BITS = {"ctrl": _ControlMask, "shift": _ShiftMask, "alt": _Mod1Mask}


class _XkbState(ctypes.Structure):
    _fields_ = [("group", ctypes.c_ubyte), ("locked_group", ctypes.c_ubyte),
                ("base_group", ctypes.c_ushort), ("latched_group", ctypes.c_ushort),
                ("mods", ctypes.c_ubyte), ("base_mods", ctypes.c_ubyte),
                ("latched_mods", ctypes.c_ubyte), ("locked_mods", ctypes.c_ubyte),
                ("compat_state", ctypes.c_ubyte), ("grab_mods", ctypes.c_ubyte),
                ("compat_grab_mods", ctypes.c_ubyte), ("lookup_mods", ctypes.c_ubyte),
                ("compat_lookup_mods", ctypes.c_ubyte), ("ptr_buttons", ctypes.c_ushort)]


def _libx11():
    lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XStringToKeysym.restype = ctypes.c_ulong
    lib.XStringToKeysym.argtypes = [ctypes.c_char_p]
    lib.XKeysymToKeycode.restype = ctypes.c_ubyte
    lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                             ctypes.c_int, ctypes.c_int, ctypes.c_int]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XkbGetState.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.POINTER(_XkbState)]
    return lib


def press(*combinations):
    """Presses and releases each xdotool combination (e.g. "ctrl+shift+space") as a user would,
    with whatever lock is on left on (no --clearmodifiers, which may switch locks off)."""
    x11.run_tool("xdotool", "key", "--delay", "20", *combinations)


def locked_modifiers():
    """The modifier bits held by the locks (NumLock is usually Mod2, 0x10)."""
    lib = _libx11()
    display = lib.XOpenDisplay(None)
    try:
        state = _XkbState()
        lib.XkbGetState(display, _XkbUseCoreKbd, ctypes.byref(state))
        return state.locked_mods
    finally:
        lib.XCloseDisplay(display)


class KeyHolder:
    """Another program: an X client that grabs one key combination on the root window, as a
    desktop's own shortcuts do, until `release()`."""

    def __init__(self, combination):
        """`combination`: xdotool style, e.g. "ctrl+alt+F7"."""
        *modifiers, key = combination.split("+")
        self._lib = _libx11()
        self._display = self._lib.XOpenDisplay(None)
        if not self._display:
            raise RuntimeError("no X display")
        keycode = self._lib.XKeysymToKeycode(self._display,
                                             self._lib.XStringToKeysym(key.encode()))
        if keycode == 0:
            raise ValueError(f"no key {key!r} on this keyboard")
        mask = 0
        for name in modifiers:
            mask |= _MODIFIER_BITS[name.lower()]
        root = self._lib.XDefaultRootWindow(self._display)
        self._lib.XGrabKey(self._display, keycode, mask, root, 0, _GrabModeAsync,
                           _GrabModeAsync)
        self._lib.XSync(self._display, 0)

    def release(self):
        if self._display:
            self._lib.XCloseDisplay(self._display)
            self._display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()
