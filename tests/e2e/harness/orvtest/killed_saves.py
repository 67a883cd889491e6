"""Kills the program with SIGKILL while it saves its state, over and over, and checks what each
kill left on disk: settings.json and .window-state.json parse and hold a whole record, the old
one or a new one, and the next start removes the temporary files a killed save left behind.

Saves are driven as a user would cause them: a local page of the main window (the setup page,
reached through the test host's door) saves shortcut pairs in a loop, and the test moves the
main window about so its place is written too. Each save writes a pair the test can tell
apart from every other one, so "old or new" is checked against the exact sequence written.
"""

import json
import os
import random
import signal
import time

from . import x11
from .host import HostApp
from .waiting import wait_until

PAGE = "index.html"
MAIN_TITLE = "^Orv Vesk$"
START_TIMEOUT = 60.0
SAVE_TIMEOUT = 30.0
# Keys taken by no window manager binding with these modifiers.
KEYS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
PERIOD = len(KEYS) * len(KEYS)
WINDOW_STATE = ".window-state.json"
WINDOW_FIELDS = {"width": int, "height": int, "x": int, "y": int, "maximized": bool,
                 "visible": bool, "decorations": bool, "fullscreen": bool}

# Saves pair after pair, from `start` on, until the program dies with the page.
_SAVE_LOOP = """(async () => {
  const keys = %(keys)s;
  for (let k = %(start)d; ; ++k) {
    const i = k %% %(period)d;
    try {
      await window.__ORV_SHELL__.invoke('save_shortcuts', {
        chat: 'Ctrl+Alt+Shift+' + keys[i %% keys.length],
        voice: 'Ctrl+Shift+' + keys[Math.floor(i / keys.length)]});
    } catch (e) {
      await new Promise((done) => setTimeout(done, 50));
    }
  }
})();"""


def pair_of(index):
    i = index % PERIOD
    return ("Ctrl+Alt+Shift+" + KEYS[i % len(KEYS)], "Ctrl+Shift+" + KEYS[i // len(KEYS)])


def index_of(settings):
    """The sequence number (modulo PERIOD) of the pair a settings record holds; None when the
    record holds no pair of the sequence."""
    chat, voice = settings.get("shortcut_chat"), settings.get("shortcut_voice")
    if not isinstance(chat, str) or not isinstance(voice, str):
        return None
    try:
        i = KEYS.index(chat.rsplit("+", 1)[1]) + len(KEYS) * KEYS.index(voice.rsplit("+", 1)[1])
    except (ValueError, IndexError):
        return None
    return i if pair_of(i) == (chat, voice) else None


def expected_settings(index):
    chat, voice = pair_of(index)
    return {"server_url": None, "shortcut_chat": chat, "shortcut_voice": voice,
            "manual_updates": False, "notch_off": True, "member_area": False}


def temporaries(folder):
    """Leftover temporary files of the two state files (name + "." + six characters)."""
    names = ("settings.json.", WINDOW_STATE + ".")
    try:
        return sorted(p.name for p in folder.iterdir()
                      if any(p.name.startswith(n) and len(p.name) == len(n) + 6 for n in names))
    except FileNotFoundError:
        return []


class KilledSaves:
    """Runs kill cycles in one session; `failures` collects what each kill got wrong."""

    def __init__(self, session, seed=None):
        self.session = session
        self.folder = session.app_config_dir
        self.random = random.Random(seed)
        self.failures = []
        self.next_index = 0
        self.kills = 0
        self.killed_mid_write = 0
        self.start_seconds = []
        self.planted = None
        self.leftovers = []

    def prepare(self):
        self.folder.mkdir(parents=True, exist_ok=True)
        self.session.settings_path.write_text(json.dumps(expected_settings(PERIOD - 1)))
        self.next_index = 0

    # -- one cycle -------------------------------------------------------------------------------

    def cycle(self, panel):
        """Starts the program, waits for it to save, kills it at a random instant and checks
        the files it left."""
        window_before = self._read(WINDOW_STATE)
        # A temporary file like one a killed save leaves: the start must remove it.
        self.planted = self.folder / ("settings.json." + "".join(
            self.random.choice(KEYS) for _ in range(6)))
        self.planted.write_text('{"server_url": ')
        leftovers = [self.folder / n for n in self.leftovers] + [self.planted]

        started = time.monotonic()
        app = HostApp(self.session, name=f"run{self.kills}").start()
        try:
            main = app.wait_for_window(title=MAIN_TITLE, timeout=START_TIMEOUT)
            self.start_seconds.append(time.monotonic() - started)
            initial = main.frame()[:2]
            left = [p.name for p in leftovers if p.exists()]
            if left:
                self.failures.append(f"kill {self.kills}: the start left {left}")
            # Moved now, the window's place is written while the page gets ready.
            moves = self._move_window(main, window_before)
            first = self.next_index
            app.call_from_page(panel, PAGE, "get_settings", {}, timeout=START_TIMEOUT)
            app.eval_in(PAGE, _SAVE_LOOP % {"keys": json.dumps(KEYS), "start": first,
                                            "period": PERIOD})
            # Both files were written in this run: the kill lands among real saves.
            wait_until(lambda: self._index() == first % PERIOD or self._saved_after(first),
                       SAVE_TIMEOUT, 0.01,
                       message=f"kill {self.kills}: no save reached settings.json; "
                               f"it holds {self.session.settings_path.read_text()!r}")
            wait_until(lambda: self._read(WINDOW_STATE) != window_before, SAVE_TIMEOUT, 0.02,
                       message=f"kill {self.kills}: moving the window wrote no "
                               f"{WINDOW_STATE}")
            moves += self._move_window(main, None)
            seen = self._index()
            deadline = time.monotonic() + self.random.uniform(0.0, 0.7)
            while time.monotonic() < deadline:
                seen = self._index() if self._index() is not None else seen
                time.sleep(0.005)
            window_seen = self._read(WINDOW_STATE)
            os.killpg(app.pid, signal.SIGKILL)
            app.process.wait()
        finally:
            app.terminate()
        self.kills += 1
        self.leftovers = temporaries(self.folder)
        if self.leftovers:
            self.killed_mid_write += 1
        self._check_settings(seen, first)
        self._check_window_state(window_before, window_seen, moves + [initial])

    def _move_window(self, main, state_text):
        """Moves the main window a few times, never to the place `state_text` holds; the
        places its frame was sent to."""
        try:
            avoid = (json.loads(state_text)["main"]["x"], json.loads(state_text)["main"]["y"])
        except (TypeError, KeyError, json.JSONDecodeError):
            avoid = None
        places = []
        for _ in range(self.random.randint(1, 3)):
            place = avoid
            while place == avoid:
                place = (self.random.randint(0, 600), self.random.randint(0, 200))
            try:
                main.move(*place)
            except RuntimeError:
                break
            places.append(place)
        return places

    # -- checks ----------------------------------------------------------------------------------

    def _read(self, name):
        try:
            return (self.folder / name).read_text()
        except FileNotFoundError:
            return None

    def _index(self):
        try:
            return index_of(json.loads(self.session.settings_path.read_text()))
        except (json.JSONDecodeError, FileNotFoundError):
            return None

    def _saved_after(self, first):
        index = self._index()
        return index is not None and 0 < (index - first) % PERIOD < PERIOD // 2

    def _check_settings(self, seen, first):
        text = self.session.settings_path.read_text()
        try:
            settings = json.loads(text)
        except json.JSONDecodeError as error:
            self.failures.append(f"kill {self.kills}: settings.json does not parse ({error}): "
                                 f"{text!r}")
            return
        index = index_of(settings) if isinstance(settings, dict) else None
        if index is None or settings != expected_settings(index):
            self.failures.append(f"kill {self.kills}: settings.json holds no whole record of "
                                 f"the sequence: {text!r}")
            return
        # The last pair seen before the kill, or one saved after it: never an older one.
        if (index - seen) % PERIOD >= PERIOD // 2:
            self.failures.append(f"kill {self.kills}: settings.json went back from pair {seen} "
                                 f"to pair {index}")
        self.next_index = index + 1

    def _check_window_state(self, before, seen, moves):
        text = self._read(WINDOW_STATE)
        if text is None:
            if before is not None:
                self.failures.append(f"kill {self.kills}: {WINDOW_STATE} disappeared")
            return
        try:
            record = json.loads(text)["main"]
            whole = all(type(record[k]) is kind for k, kind in WINDOW_FIELDS.items())
        except (json.JSONDecodeError, KeyError, TypeError) as error:
            self.failures.append(f"kill {self.kills}: {WINDOW_STATE} is broken ({error}): "
                                 f"{text!r}")
            return
        if not whole:
            self.failures.append(f"kill {self.kills}: {WINDOW_STATE} holds a partial record: "
                                 f"{text!r}")
        # The old file, the one seen last, or a place the window had.
        places = list(moves)
        for known in (before, seen):
            try:
                places.append((json.loads(known)["main"]["x"], json.loads(known)["main"]["y"]))
            except (TypeError, KeyError, json.JSONDecodeError):
                pass
        if text not in (before, seen) and (record["x"], record["y"]) not in places:
            self.failures.append(f"kill {self.kills}: {WINDOW_STATE} holds a place the window "
                                 f"never had: {text!r} (moves {moves})")
