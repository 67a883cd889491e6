"""The X selections (PRIMARY, CLIPBOARD) read the way any X client pastes them, through Xlib
with ctypes: no clipboard tool is needed on the machine.

Text selected in a web view becomes the PRIMARY selection, so a test reads what a page shows
(a message, a button's label) by selecting it as a person would and reading it back here.
"""

import ctypes
import ctypes.util
import time

_SELECTION_NOTIFY = 31
_ANY_PROPERTY_TYPE = 0
_XEVENT_SIZE = 192  # sizeof(XEvent) on 64-bit systems: a union padded to 24 longs
# Offsets in XSelectionEvent: type, serial, send_event, display, requestor, selection, target,
# property.
_PROPERTY_OFFSET = 56


def _xlib():
    path = ctypes.util.find_library("X11")
    if not path:
        raise RuntimeError("libX11 not found")
    lib = ctypes.cdll.LoadLibrary(path)
    c_ulong, c_void_p, c_int = ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int
    lib.XOpenDisplay.restype = c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XCloseDisplay.argtypes = [c_void_p]
    lib.XDefaultRootWindow.restype = c_ulong
    lib.XDefaultRootWindow.argtypes = [c_void_p]
    lib.XCreateSimpleWindow.restype = c_ulong
    lib.XCreateSimpleWindow.argtypes = [c_void_p, c_ulong, c_int, c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, c_ulong, c_ulong]
    lib.XInternAtom.restype = c_ulong
    lib.XInternAtom.argtypes = [c_void_p, ctypes.c_char_p, c_int]
    lib.XConvertSelection.argtypes = [c_void_p, c_ulong, c_ulong, c_ulong, c_ulong, c_ulong]
    lib.XGetSelectionOwner.restype = c_ulong
    lib.XGetSelectionOwner.argtypes = [c_void_p, c_ulong]
    lib.XFlush.argtypes = [c_void_p]
    lib.XPending.argtypes = [c_void_p]
    lib.XNextEvent.argtypes = [c_void_p, c_void_p]
    lib.XGetWindowProperty.argtypes = [
        c_void_p, c_ulong, c_ulong, ctypes.c_long, ctypes.c_long, c_int, c_ulong,
        ctypes.POINTER(c_ulong), ctypes.POINTER(c_int), ctypes.POINTER(c_ulong),
        ctypes.POINTER(c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    lib.XFree.argtypes = [c_void_p]
    return lib


def read_selection(name="PRIMARY", timeout=5.0):
    """The text of the X selection `name` as UTF-8, or None when no client owns it or its owner
    cannot give it as text."""
    lib = _xlib()
    display = lib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        selection = lib.XInternAtom(display, name.encode(), 0)
        if lib.XGetSelectionOwner(display, selection) == 0:
            return None
        target = lib.XInternAtom(display, b"UTF8_STRING", 0)
        into = lib.XInternAtom(display, b"ORV_TEST_SELECTION", 0)
        window = lib.XCreateSimpleWindow(display, lib.XDefaultRootWindow(display),
                                         0, 0, 1, 1, 0, 0, 0)
        lib.XConvertSelection(display, selection, target, into, window, 0)
        lib.XFlush(display)

        event = ctypes.create_string_buffer(_XEVENT_SIZE)
        deadline = time.monotonic() + timeout
        while True:
            while lib.XPending(display):
                lib.XNextEvent(display, event)
                if ctypes.c_int.from_buffer(event).value != _SELECTION_NOTIFY:
                    continue
                if ctypes.c_ulong.from_buffer(event, _PROPERTY_OFFSET).value == 0:
                    return None  # the owner refused the conversion
                return _take_property(lib, display, window, into)
            if time.monotonic() >= deadline:
                raise TimeoutError(f"the owner of {name} did not answer")
            time.sleep(0.02)
    finally:
        lib.XCloseDisplay(display)


def _take_property(lib, display, window, prop):
    actual_type = ctypes.c_ulong()
    actual_format = ctypes.c_int()
    count = ctypes.c_ulong()
    remaining = ctypes.c_ulong()
    data = ctypes.c_void_p()
    # Read up to 1 MiB (the length is counted in 32-bit units); delete the property after.
    lib.XGetWindowProperty(display, window, prop, 0, 1 << 18, 1, _ANY_PROPERTY_TYPE,
                           ctypes.byref(actual_type), ctypes.byref(actual_format),
                           ctypes.byref(count), ctypes.byref(remaining), ctypes.byref(data))
    if not data.value:
        return None
    try:
        if actual_format.value != 8:
            return None
        return ctypes.string_at(data.value, count.value).decode("utf-8", errors="replace")
    finally:
        lib.XFree(data)
