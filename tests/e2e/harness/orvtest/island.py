"""The island window as the desktop sees it."""


def is_island(window):
    """Of the program's windows only the island is kept off the taskbar."""
    return window.title == "Orv Vesk" and "_NET_WM_STATE_SKIP_TASKBAR" in window.states()
