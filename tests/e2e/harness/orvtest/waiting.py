"""Polling helpers: tests wait for what a user would see, never for a fixed time."""

import time


def wait_until(predicate, timeout=10.0, interval=0.1, message=None, ignore=()):
    """Calls `predicate` until it returns a truthy value and returns that value.

    Raises TimeoutError (with `message`, or a generic text) when `timeout` seconds pass.
    Exceptions of the types in `ignore` count as "not yet" (for example a file that does not
    exist yet); any other exception propagates at once.
    """
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except ignore as error:
            last_error = error
        if time.monotonic() >= deadline:
            text = message or f"condition not met within {timeout:g} s"
            if last_error is not None:
                text += f" (last error: {last_error})"
            raise TimeoutError(text)
        time.sleep(interval)
