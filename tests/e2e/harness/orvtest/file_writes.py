"""Counts the times a program writes one file, through Linux inotify (ctypes, no packages)."""

import ctypes
import ctypes.util
import os
import struct

IN_CLOSE_WRITE = 0x00000008
IN_MOVED_TO = 0x00000080
IN_NONBLOCK = 0o4000
_EVENT_HEADER = struct.Struct("iIII")


class FileWrites:
    """Watches the folder of `path` and counts each completed write of the file: a new file
    renamed over it (how files are replaced atomically) or a write closed on it directly."""

    def __init__(self, path):
        self.path = path
        self.count = 0
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        self._fd = libc.inotify_init1(IN_NONBLOCK)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        mask = IN_CLOSE_WRITE | IN_MOVED_TO
        if libc.inotify_add_watch(self._fd, os.fsencode(path.parent), mask) < 0:
            error = ctypes.get_errno()
            os.close(self._fd)
            raise OSError(error, f"inotify_add_watch {path.parent}")

    def close(self):
        if self._fd >= 0:
            os.close(self._fd)
            self._fd = -1

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def writes(self):
        """The number of completed writes of the file seen so far."""
        name = os.fsencode(self.path.name)
        while True:
            try:
                data = os.read(self._fd, 64 * 1024)
            except BlockingIOError:
                return self.count
            offset = 0
            while offset < len(data):
                _, mask, _, length = _EVENT_HEADER.unpack_from(data, offset)
                offset += _EVENT_HEADER.size
                event_name = data[offset:offset + length].rstrip(b"\0")
                offset += length
                if event_name == name and mask & (IN_CLOSE_WRITE | IN_MOVED_TO):
                    self.count += 1
