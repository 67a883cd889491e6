"""The island in the real program under X: where it appears, its two forms, hiding during
another program's full screen, who may call its commands, and its rebuild.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN and $ORV_PANEL_BIN set.
"""

import os
import re
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

from orvtest import App, Panel, Session, wait_until
from orvtest import x11

COLLAPSED = (260, 52)
EXPANDED = (420, 440)
# The display runs at scale 1, so logical and physical pixels agree.
PAGE_TIMEOUT = 60.0
# The watcher checks within a second of a change it is told of; a few seconds are allowed for
# a loaded machine. Its check without a change would come a minute after the last one.
WATCHER_TIMEOUT = 5.0
# Longer than the watcher's least time between two checks, so no check is still on its way
# from an earlier change.
QUIET_MOMENT = 2.5


def work_area():
    """(x, y, width, height) of the desktop's work area, as the window manager publishes it."""
    output = x11.run_tool("xprop", "-root", "_NET_WORKAREA")
    return tuple(int(n) for n in re.findall(r"-?\d+", output.split("=", 1)[1])[:4])


def top_centre(size):
    x, y, width, _ = work_area()
    return (x + max((width - size[0]) // 2, 0), y, size[0], size[1])


def is_island(window):
    # Of the program's windows only the island is kept off the taskbar.
    return window.title == "Orv Vesk" and "_NET_WM_STATE_SKIP_TASKBAR" in window.states()


def exists(window):
    try:
        window.refresh()
        return True
    except (RuntimeError, AttributeError):
        return False


def descendants(root):
    """Pids of every process below `root`."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            ppid = int(Path(entry, "stat").read_text().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry.name))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), ()):
            found.append(child)
            todo.append(child)
    return found


def focused_id():
    return x11.focused_window_id()


class OtherClient:
    """A plain X client of another program (xmessage), to click on or to make full screen."""

    def __init__(self, title):
        self.title = title
        self.process = subprocess.Popen(
            ["xmessage", "-title", title, "-geometry", "+60+600", "Outro programa"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.id = wait_until(lambda: next(iter(x11.search_windows("--name", f"^{title}$")), None),
                             10.0, message=f"xmessage window {title!r} never appeared")

    def close(self):
        self.process.terminate()
        self.process.wait(5)

    def activate(self):
        x11.run_tool("xdotool", "windowactivate", "--sync", str(self.id))

    def full_screen(self, on):
        x11.run_tool("wmctrl", "-i", "-r", hex(self.id), "-b",
                     ("add" if on else "remove") + ",fullscreen")

    def keep_above(self):
        x11.run_tool("wmctrl", "-i", "-r", hex(self.id), "-b", "add,above")


class IslandTestCase(unittest.TestCase):
    def setUp(self):
        self.session = Session().start()
        self.addCleanup(self.session.close)
        self.panel = Panel().start()
        self.addCleanup(self.panel.stop)

    def start_app(self, settings=None):
        app = App(self.session, settings=settings or {"server_url": self.panel.url}).start()
        self.addCleanup(app.terminate)
        return app

    def wait_for_island(self, app, size=COLLAPSED):
        island = app.wait_for_window(title="^Orv Vesk$", where=is_island, timeout=PAGE_TIMEOUT)
        wait_until(lambda: island.refresh().geometry == top_centre(size), 10.0,
                   message=f"island not at {top_centre(size)}: {island.geometry}")
        return island

    def island_page(self, **extra):
        return self.panel.wait_for_page("/ilha", timeout=PAGE_TIMEOUT, **extra)

    def in_island(self, script):
        return self.panel.run_script("/ilha", script, timeout=20.0)

    def invoke_in_island(self, command, args):
        return self.in_island(
            f"return await window.__ORV_SHELL__.invoke({command!r}, {args});")


class IslandWindowTest(IslandTestCase):
    def test_appears_collapsed_at_the_top_centre_without_the_focus(self):
        app = self.start_app()
        main = app.wait_for_window(title="^Orv Vesk$", where=lambda w: not is_island(w),
                                   timeout=PAGE_TIMEOUT)
        island = self.wait_for_island(app)
        self.assertIn("_NET_WM_STATE_ABOVE", island.states())
        page = self.island_page()
        self.assertTrue(page["href"].endswith("/admin/ilha"), page["href"])
        self.assertTrue(page["desktop"] and page["ilha"])
        self.assertEqual((page["width"], page["height"]), COLLAPSED)
        self.assertNotEqual(focused_id(), island.id)
        # The main window's panel page is not told it is the island.
        main_page = self.panel.wait_for_page("/admin/", where=lambda p: "ilha" not in p["href"])
        self.assertFalse(main_page["ilha"])
        self.assertTrue(exists(main))

    def test_expands_with_the_focus_and_a_click_elsewhere_collapses_it(self):
        app = self.start_app()
        main = app.wait_for_window(title="^Orv Vesk$", where=lambda w: not is_island(w),
                                   timeout=PAGE_TIMEOUT)
        island = self.wait_for_island(app)
        self.island_page()

        self.assertIsNone(self.invoke_in_island("island_expand", "{expanded: true}"))
        wait_until(lambda: island.refresh().geometry == top_centre(EXPANDED), 10.0,
                   message=f"island did not expand: {island.geometry}")
        wait_until(lambda: focused_id() == island.id, 10.0,
                   message="the expanded island did not take the focus")
        self.assertEqual(self.in_island("return window.__ilha.collapses;"), 0)

        # A click on another window, away from the expanded island.
        main.refresh()
        x, y = main.x + 30, main.y + main.height - 30
        ix, iy, iw, ih = island.geometry
        self.assertFalse(ix <= x < ix + iw and iy <= y < iy + ih)
        x11.click(x, y)
        self.panel.wait_for_report("ilha-recolher")
        self.assertNotEqual(focused_id(), island.id)
        wait_until(lambda: island.refresh().geometry == top_centre(COLLAPSED), 10.0,
                   message=f"island did not shrink back: {island.geometry}")
        self.assertEqual(self.in_island("return window.__ilha.collapses;"), 1)

        # Collapsing because the page asked still calls the hook, once.
        self.invoke_in_island("island_expand", "{expanded: true}")
        wait_until(lambda: island.refresh().geometry == top_centre(EXPANDED), 10.0)
        self.invoke_in_island("island_expand", "{expanded: false}")
        self.assertEqual(self.in_island("return window.__ilha.collapses;"), 2)
        wait_until(lambda: island.refresh().geometry == top_centre(COLLAPSED), 10.0)
        # Already collapsed: nothing more happens.
        self.invoke_in_island("island_expand", "{expanded: false}")
        self.assertEqual(self.in_island("return window.__ilha.collapses;"), 2)

    def test_hides_while_another_program_is_full_screen(self):
        app = self.start_app()
        island = self.wait_for_island(app)
        other = OtherClient("OrvTelaCheia")
        self.addCleanup(other.close)
        other.activate()

        def after_a_quiet_moment(change, seen, why):
            # The island checks only after the desktop changed (or once a minute): with nothing
            # else going on before it, only the change itself can bring the check in time.
            time.sleep(QUIET_MOMENT)
            started = time.monotonic()
            change()
            wait_until(seen, WATCHER_TIMEOUT, 0.05, message=why)
            return time.monotonic() - started

        delays = []
        for _ in range(2):  # one hide and one return per full-screen period
            delays.append(after_a_quiet_moment(
                lambda: other.full_screen(True), lambda: not island.refresh().viewable,
                "the island stayed on screen during full screen"))
            delays.append(after_a_quiet_moment(
                lambda: other.full_screen(False), lambda: island.refresh().viewable,
                "the island did not come back after full screen"))
            wait_until(lambda: island.refresh().geometry == top_centre(COLLAPSED), 10.0,
                       message=f"island not back at the top centre: {island.geometry}")
            self.assertNotEqual(focused_id(), island.id)
            self.assertIn("_NET_WM_STATE_ABOVE", island.states())
        print("full screen: hidden / shown again after " +
              ", ".join(f"{delay:.2f}" for delay in delays) + " s", file=sys.stderr)


class IslandFollowsTheDesktopTest(IslandTestCase):
    """What the island knows of the desktop (the active window and its state, the work area,
    the stacking order) is kept from the display server's change events: each change must
    still reach it."""

    def test_follows_the_active_window_its_full_screen_and_the_work_area(self):
        app = self.start_app()
        island = self.wait_for_island(app)
        first, second = OtherClient("OrvPrimeiro"), OtherClient("OrvSegundo")
        self.addCleanup(first.close)
        self.addCleanup(second.close)

        def wait_shown(shown, why):
            wait_until(lambda: island.refresh().viewable == shown, WATCHER_TIMEOUT, message=why)

        second.activate()
        second.full_screen(True)
        wait_shown(False, "the island stayed on screen during full screen")
        # The full-screen window stays so, but another one is active now.
        first.activate()
        wait_shown(True, "the island stayed hidden after a plain window became active")
        second.activate()
        wait_shown(False, "the island stayed on screen when a full-screen window became active")
        first.activate()
        wait_shown(True, "the island stayed hidden after a plain window became active again")
        # The window that became active is followed: its own full screen hides the island.
        first.full_screen(True)
        wait_shown(False, "the island missed the newly active window going full screen")
        first.full_screen(False)
        wait_shown(True, "the island did not come back after full screen")
        self.assertNotEqual(focused_id(), island.id)

        # A panel reserving the top of the screen moves the island below it, and back.
        for top in (40, 0):
            x11.set_strut(first.id, top)
            wait_until(lambda: work_area()[1] == top, 10.0,
                       message=f"the window manager did not move the work area: {work_area()}")
            wait_until(lambda: island.refresh().geometry == top_centre(COLLAPSED),
                       WATCHER_TIMEOUT,
                       message=f"island not at {top_centre(COLLAPSED)}: {island.geometry}")

    def test_stays_above_an_always_on_top_window_opened_after_it(self):
        app = self.start_app()
        island = self.wait_for_island(app)
        other = OtherClient("OrvSempreVisivel")
        self.addCleanup(other.close)

        def island_on_top():
            order = x11.stacking_order()
            return (island.id in order and other.id in order
                    and order.index(island.id) > order.index(other.id))

        other.keep_above()
        wait_until(lambda: "_NET_WM_STATE_ABOVE" in x11.Window(other.id).states(), 10.0)
        wait_until(island_on_top, WATCHER_TIMEOUT,
                   message=f"the island stayed below: {x11.stacking_order()}")
        # The other window raised again, as a click on it does: the island goes back over it.
        other.activate()
        wait_until(island_on_top, WATCHER_TIMEOUT,
                   message=f"the island stayed below: {x11.stacking_order()}")
        self.assertTrue(island.refresh().viewable)
        self.assertNotEqual(focused_id(), island.id)


class IslandCommandsTest(IslandTestCase):
    def test_island_open_collapses_and_shows_the_path_in_the_main_window(self):
        app = self.start_app()
        island = self.wait_for_island(app)
        self.island_page()
        self.invoke_in_island("island_expand", "{expanded: true}")
        wait_until(lambda: island.refresh().geometry == top_centre(EXPANDED), 10.0)

        self.assertIsNone(self.invoke_in_island("island_open", "{path: '/chat?voz=1'}"))
        self.panel.wait_for_page("/admin/chat?voz=1", timeout=PAGE_TIMEOUT)
        self.assertEqual(self.in_island("return window.__ilha.collapses;"), 1)
        wait_until(lambda: island.refresh().geometry == top_centre(COLLAPSED), 10.0,
                   message=f"island did not shrink back: {island.geometry}")

        rejected = self.in_island(
            "try { await window.__ORV_SHELL__.invoke('island_open', {path: '//x.example/'});"
            " return 'aceito'; } catch (e) { return String(e && e.message || e); }")
        self.assertEqual(rejected, "caminho inválido")

    def test_only_the_panel_page_in_the_island_may_call_the_island_commands(self):
        other_panel = Panel(host="127.0.0.2").start()
        self.addCleanup(other_panel.stop)
        app = self.start_app()
        island = self.wait_for_island(app)
        page = self.island_page()

        # The panel's pages in the main window have no island commands.
        main_page = self.panel.wait_for_page("/admin/", where=lambda p: "ilha" not in p["href"],
                                             timeout=PAGE_TIMEOUT)
        refused = self.panel.run_script(
            "/admin/",
            "try { await window.__ORV_SHELL__.invoke('island_expand', {expanded: true});"
            " return 'aceito'; } catch (e) { return String(e && e.message || e); }",
            timeout=PAGE_TIMEOUT, page=main_page["id"])
        self.assertIn("não permitido", refused)
        self.assertEqual(island.refresh().geometry, top_centre(COLLAPSED))

        # Another origin never gets into the island: a frame of it is not loaded and opens
        # nothing; the panel's own frame, inserted with it, is.
        self.in_island(
            "for (const src of [" + repr(other_panel.address("/__e2e/frame-child")) + ","
            " '/__e2e/frame-child']) {"
            " const f = document.createElement('iframe'); f.src = src;"
            " document.body.appendChild(f); } return null;")
        self.panel.wait_for_request("/__e2e/frame-child")
        # A link to it opens outside while the island stays on its page.
        target = other_panel.address("/admin/ilha")
        self.in_island(f"location.href = {target!r}; return null;")
        self.session.wait_for_opened_url(target)
        self.assertEqual(other_panel.requests(), [])
        still = self.island_page()
        self.assertEqual(still["id"], page["id"])
        self.assertNotIn(other_panel.address("/__e2e/frame-child"), self.session.opened_urls())


class WebProcessTest(IslandTestCase):
    def web_processes(self, app):
        """Pids of the engine's web processes under the program."""
        found = []
        for pid in descendants(app.pid):
            try:
                if Path(f"/proc/{pid}/comm").read_text().startswith("WebKitWebProces"):
                    found.append(pid)
            except OSError:
                pass
        return found

    def test_the_island_shares_the_main_windows_web_process_and_both_reload_after_it_dies(self):
        app = self.start_app()
        self.wait_for_island(app)
        island_page = self.island_page()
        main_page = self.panel.wait_for_page("/admin/", where=lambda p: "ilha" not in p["href"],
                                             timeout=PAGE_TIMEOUT)
        # Both windows show the panel: one web process holds both pages.
        self.assertEqual(len(self.web_processes(app)), 1, self.web_processes(app))

        os.kill(self.web_processes(app)[0], signal.SIGKILL)
        newer = lambda old: (lambda p: p["order"] > old["order"])  # noqa: E731
        self.panel.wait_for_page("/ilha", timeout=PAGE_TIMEOUT, where=newer(island_page))
        reloaded = self.panel.wait_for_page(
            "/admin/", timeout=PAGE_TIMEOUT,
            where=lambda p: "ilha" not in p["href"] and newer(main_page)(p))
        self.assertTrue(reloaded["shell"], reloaded)
        self.assertIsNone(self.invoke_in_island("island_expand", "{expanded: false}"))
        self.assertTrue(app.is_running())
        self.assertIn("recarregando", app.stderr())


class IslandRebuildTest(IslandTestCase):
    def test_switching_the_server_destroys_and_rebuilds_the_island(self):
        app = self.start_app()
        first = self.wait_for_island(app)
        self.island_page()

        # The island page may open the settings window; its button forgets the server.
        self.invoke_in_island("open_settings", "{}")
        settings = app.wait_for_window(title="^Configurações do Orv Vesk$")

        def press_the_button():
            # Keys reach the local page only once it has loaded, which nothing outside it
            # can see: press again until the button has done its work.
            if exists(settings):
                settings.activate()
                x11.press_keys("Tab", "Return")
            try:
                return wait_until(lambda: not exists(first), 2.0)
            except TimeoutError:
                return False

        wait_until(press_the_button, 30.0, interval=0,
                   message="the island outlived its server")

        # The setup page is back in the main window, with the focus in its address field.
        main = app.wait_for_window(title="^Orv Vesk$", where=lambda w: not is_island(w))
        main.activate()
        requests_before = len(self.panel.requests())
        x11.type_text(self.panel.url)
        x11.press_keys("Return")
        second = self.wait_for_island(app)
        self.assertNotEqual(second.id, first.id)
        wait_until(lambda: any(e["path"] == "/admin/ilha"
                               for e in self.panel.requests()[requests_before:]),
                   PAGE_TIMEOUT, message="the new island did not load its page")
        self.assertNotEqual(focused_id(), second.id)


if __name__ == "__main__":
    unittest.main(verbosity=2)
