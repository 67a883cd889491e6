"""A program's output, line by line, with the time each line arrived."""

import threading
import time


class Output:
    """Reads a pipe line by line, keeping each line with its arrival time."""

    def __init__(self, pipe):
        self.lines = []
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self.thread.start()

    def _read(self, pipe):
        for raw in pipe:
            with self.changed:
                self.lines.append((time.monotonic(), raw.decode(errors="replace").rstrip()))
                self.changed.notify_all()

    def find(self, accept):
        return next(((t, line) for t, line in self.lines if accept(line)), None)

    def wait(self, accept, timeout):
        with self.changed:
            self.changed.wait_for(lambda: self.find(accept) is not None, timeout)
            return self.find(accept)

    def tail(self, count=15):
        with self.changed:
            return "\n".join(line for _, line in self.lines[-count:])
