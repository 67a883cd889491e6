"""Polling: tests wait for what can be seen, never for a fixed time."""

import time


def wait_until(predicate, timeout=20.0, interval=0.1, message=None):
    """Calls `predicate` until it returns a truthy value, which is returned; TimeoutError
    with `message` when `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(message or f"condition not met within {timeout:g} s")
        time.sleep(interval)
