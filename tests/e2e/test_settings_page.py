"""The settings window in the real program under X, driven as a person would: the mouse clicks
the page's controls and xdotool presses the keys. What the page shows is read from its
accessibility tree (orvtest.settings_page); what it changed is read from settings.json, the
XDG autostart folder and the island's window.

Runs inside tests/e2e/run_under_x.sh (Xvfb, openbox, private D-Bus, temporary HOME), with
$ORV_APP_BIN and $ORV_PANEL_BIN set. $ORV_E2E_SCREENSHOTS names the folder for the screenshots
kept for review (the temporary folder by default).
"""

import json
import os
import re
import shutil
import tempfile
import unittest
from pathlib import Path

from orvtest import App, Panel, Session, accessibility, wait_until
from orvtest.image import Image, hex_colour
from orvtest.island import is_island
from orvtest.notifications import NotificationServer
from orvtest.pointer import park_pointer
from orvtest.settings_page import PAGE_TIMEOUT, SettingsPage
from orvtest.update_server import UpdateServer, sign

REPOSITORY = Path(__file__).resolve().parents[2]
VERSION = json.loads((REPOSITORY / "orvvesk.conf.json").read_text())["version"]
SCREENSHOTS = Path(os.environ.get("ORV_E2E_SCREENSHOTS") or tempfile.gettempdir())
AUTOSTART_ENTRY = Path("autostart") / "br.com.zazudozariz.vesk.desktop"

RECORDING = "Aperte a combinação…"
SWITCHED_OFF = "Desligado"
NEED_MODIFIER = "Use ao menos um modificador (⌘/Ctrl, ⌥/Alt ou Shift)."
DEFAULT_CHAT = "Ctrl + Shift + Space"
DEFAULT_VOICE = "Ctrl + Shift + Enter"
UPDATE_READY = ('Versão 0.4.0 baixada e pronta. Clique em "Instalar e reiniciar" (o app fecha e '
                "volta em alguns segundos).")
# A check may first wait for the periodic one (up to 90 s), then downloads the new version.
UPDATE_TIMEOUT = 180.0


def first_run_texts(server):
    """Every text of the page on a first run with `server` stored, in order. Captions are
    drawn in capitals, and that is how they are read out."""
    return [
        "Configurações",
        "SERVIDOR",
        "Painel conectado", server, "Trocar servidor…",
        'Voz, "iniciar sempre no modo voz" e as outras preferências da sua conta ficam no painel '
        "(Configurações → Voz) e valem em todos os aparelhos.",
        "ESTE COMPUTADOR",
        "Iniciar com o sistema", "Abre o Orv Vesk na bandeja ao ligar o computador.",
        "Vesk no topo da tela",
        "Uma ilha no topo da tela com o Zuzu e o que o Vesk está fazendo: clique para abrir a "
        "conversa, falar com o Vesk ou ir às telas do app. Some sozinha com app em tela cheia.",
        "ATALHOS GLOBAIS",
        "Nova conversa", "Funciona com qualquer programa na frente.", DEFAULT_CHAT,
        "Falar com o Vesk", "Abre direto no modo voz.", DEFAULT_VOICE,
        "Clique no atalho e aperte a combinação nova (Esc cancela, Backspace desliga). Use ao "
        "menos um modificador (⌘/Ctrl, ⌥/Alt, Shift).",
        "Salvar atalhos", "Voltar ao padrão",
        "SOBRE",
        "Versão", VERSION, "Procurar atualização",
        "Atualizar automaticamente",
        "Instala a versão nova e reinicia sozinho quando o app estiver sem uso (sem janela "
        'aberta). Desligado, você escolhe a hora em "Instalar e reiniciar".',
        "O app procura sozinho ao abrir e a cada 6 horas. Quando houver versão nova ela é "
        'baixada em segundo plano e aparece "Instalar e reiniciar" aqui (e "Reiniciar para '
        'atualizar" no menu do ícone).',
    ]


class SettingsPageTestCase(unittest.TestCase):
    """One program per class, connected to a reference panel; each test opens a fresh settings
    window and closes it again."""

    @classmethod
    def setUpClass(cls):
        cls.session = Session().start()
        cls.panel = Panel().start()
        cls.app = accessibility.enable(App(cls.session, settings={"server_url": cls.panel.url}))
        cls.app.start()
        cls.panel.wait_for_page(cls.panel.address("/admin/"), exact=True, timeout=PAGE_TIMEOUT,
                                where=lambda p: not p["ilha"])

    @classmethod
    def tearDownClass(cls):
        cls.app.terminate()
        cls.panel.stop()
        cls.session.close()

    def open_page(self):
        page = SettingsPage.open(self.app, self.panel)
        self.addCleanup(page.close)
        return page

    def record(self, page, button, keys, shows):
        """Records `keys` on the shortcut `button` and waits until it shows `shows`."""
        page.click(button)
        page.wait_for_text(button, RECORDING)
        page.press(keys)
        page.wait_for_text(button, shows)


class ShortcutsTest(SettingsPageTestCase):
    def test_first_run_shows_every_text_and_keys_do_nothing_while_nothing_records(self):
        page = self.open_page()
        self.assertEqual(page.texts(), first_run_texts(self.panel.url))
        self.assertFalse(page.enabled("saveKeys"))
        self.assertEqual([page.checked(s) for s in ("autostart", "notch", "autoUpdate")],
                         [False, True, True])
        # Only the island kind exists: its extra preferences and the install button stay away.
        self.assertFalse(page.shown("notchPrefs"))
        self.assertFalse(page.shown("install"))
        park_pointer()
        page.window.screenshot(SCREENSHOTS / "settings-first-run.png")

        page.press("k", "BackSpace", "Delete", "ctrl+alt+k", "F9")
        # Keys are handled in order: once Escape ended this recording, the keys before it
        # were handled too.
        page.click("chat")
        page.wait_for_text("chat", RECORDING)
        page.press("Escape")
        page.wait_for_text("chat", DEFAULT_CHAT)
        self.assertEqual(page.text("voice"), DEFAULT_VOICE)
        self.assertFalse(page.enabled("saveKeys"))
        self.assertEqual(page.text("keysMsg"), "")

    def test_recording_shows_each_combination_and_saving_is_offered_only_for_a_change(self):
        page = self.open_page()
        self.record(page, "chat", "ctrl+alt+k", "Ctrl + Alt + K")
        self.assertTrue(page.enabled("saveKeys"))
        # Escape keeps what was recorded.
        page.click("chat")
        page.wait_for_text("chat", RECORDING)
        page.press("Escape")
        page.wait_for_text("chat", "Ctrl + Alt + K")

        # A key without a modifier is refused and the recording goes on; a modifier alone is
        # not a combination yet; a function key alone is one.
        page.click("voice")
        page.wait_for_text("voice", RECORDING)
        page.press("k")
        page.wait_for_text("keysMsg", NEED_MODIFIER)
        park_pointer()
        page.window.screenshot(SCREENSHOTS / "settings-recording.png")
        page.press("shift")
        page.press("F9")
        page.wait_for_text("voice", "F9")

        # (keys, what the button shows): digits and arrows by their names.
        for keys, shows in (("alt+shift+1", "Alt + Shift + 1"),
                            ("ctrl+Up", "Ctrl + Seta Up")):
            with self.subTest(keys=keys):
                self.record(page, "voice", keys, shows)
        # Alt + a letter is recorded, even where the page has an access key.
        self.record(page, "chat", "alt+p", "Alt + P")
        # A new recording empties the line; Backspace switches the shortcut off.
        self.record(page, "voice", "BackSpace", SWITCHED_OFF)
        self.assertEqual(page.text("keysMsg"), "")

        # Back to the defaults, which are what is stored: nothing left to save.
        page.click("defaults")
        page.wait_for_text("chat", DEFAULT_CHAT)
        self.assertEqual(page.text("voice"), DEFAULT_VOICE)
        self.assertFalse(page.enabled("saveKeys"))
        self.assertFalse(page.shown("update-result"), "a recorded key looked for an update")

    def test_saved_shortcuts_are_stored_and_a_refused_save_keeps_the_recorded_ones(self):
        page = self.open_page()
        self.record(page, "chat", "ctrl+alt+l", "Ctrl + Alt + L")
        self.record(page, "voice", "BackSpace", SWITCHED_OFF)
        page.click("saveKeys")
        page.wait_for_text("keysMsg", "Atalhos salvos.")
        stored = self.app.wait_for_settings(lambda s: s.get("shortcut_chat") is not None)
        self.assertEqual((stored["shortcut_chat"], stored["shortcut_voice"]),
                         ("CmdOrCtrl+Alt+KeyL", ""))
        self.assertFalse(page.enabled("saveKeys"))
        # The new combination works at once.
        page.press("ctrl+alt+l")
        self.panel.wait_for_page(self.panel.address("/admin/chat"), exact=True,
                                 timeout=PAGE_TIMEOUT, where=lambda p: not p["ilha"])

        # The defaults differ from what is stored now, and are only offered.
        page.click("defaults")
        page.wait_for_text("chat", DEFAULT_CHAT)
        self.assertEqual(page.text("voice"), DEFAULT_VOICE)
        self.assertTrue(page.enabled("saveKeys"))
        page.close()

        # A fresh page reads what was stored.
        page = self.open_page()
        self.assertEqual((page.text("chat"), page.text("voice")), ("Ctrl + Alt + L",
                                                                    SWITCHED_OFF))
        self.record(page, "chat", "ctrl+alt+j", "Ctrl + Alt + J")
        self.record(page, "voice", "ctrl+alt+j", "Ctrl + Alt + J")
        page.click("saveKeys")
        page.wait_for_text("keysMsg", "Os dois atalhos são iguais.")
        self.assertEqual((page.text("chat"), page.text("voice")), ("Ctrl + Alt + J",
                                                                    "Ctrl + Alt + J"))
        self.assertTrue(page.enabled("saveKeys"))
        stored = self.app.settings()
        self.assertEqual((stored["shortcut_chat"], stored["shortcut_voice"]),
                         ("CmdOrCtrl+Alt+KeyL", ""))

    def test_the_windows_key_is_recorded_and_saved_as_super(self):
        page = self.open_page()
        self.record(page, "chat", "super+k", "Win + K")
        self.record(page, "voice", "ctrl+super+k", "Ctrl + Win + K")
        # Once released, the Windows key is no part of the next combination.
        self.record(page, "voice", "ctrl+alt+k", "Ctrl + Alt + K")
        self.record(page, "voice", "super+shift+F9", "Win + Shift + F9")
        page.click("saveKeys")
        page.wait_for_text("keysMsg", "Atalhos salvos.")
        stored = self.app.wait_for_settings(lambda s: s.get("shortcut_chat") == "Super+KeyK")
        self.assertEqual(stored["shortcut_voice"], "Super+Shift+F9")
        # The other tests of the class start from the defaults.
        page.click("defaults")
        page.click("saveKeys")
        self.app.wait_for_settings(lambda s: s.get("shortcut_chat") == "CmdOrCtrl+Shift+Space")


class SwitchesTest(SettingsPageTestCase):
    def island(self):
        return next((w for w in self.app.windows() if is_island(w)), None)

    def test_island_switch_off_and_on_destroys_and_rebuilds_the_island(self):
        first = wait_until(self.island, PAGE_TIMEOUT, message="the island never appeared")
        page = self.open_page()
        self.assertTrue(page.checked("notch"))

        page.click("notch")
        wait_until(lambda: self.island() is None, PAGE_TIMEOUT,
                   message="switching the island off left its window")
        self.app.wait_for_settings(lambda s: s.get("notch_off") is True)
        page.wait_for(lambda p: not p.checked("notch"), "the switch did not stay off")

        page.click("notch")
        second = wait_until(self.island, PAGE_TIMEOUT,
                            message="switching the island on did not build it again")
        self.assertNotEqual(second.id, first.id)
        self.app.wait_for_settings(lambda s: s.get("notch_off") is False)
        page.wait_for(lambda p: p.checked("notch"), "the switch did not stay on")
        self.assertNotEqual(self.app.focused_window().id, second.id)

    def test_autostart_switch_writes_and_removes_the_autostart_entry(self):
        entry = self.session.config_home / AUTOSTART_ENTRY
        page = self.open_page()
        self.assertFalse(page.checked("autostart"))

        page.click("autostart")
        wait_until(entry.exists, 20.0, message="no autostart entry was written")
        self.assertRegex(entry.read_text(), re.compile(r"^Exec=.*orvvesk", re.M))
        page.wait_for(lambda p: p.checked("autostart"), "the switch did not stay on")

        page.click("autostart")
        wait_until(lambda: not entry.exists(), 20.0, message="the autostart entry stayed")
        page.wait_for(lambda p: not p.checked("autostart"), "the switch did not stay off")

    def test_a_refused_switch_springs_back(self):
        # A file where the autostart folder belongs: the entry cannot be written.
        folder = self.session.config_home / AUTOSTART_ENTRY.parent
        if folder.is_dir():
            folder.rmdir()
        folder.write_text("")
        self.addCleanup(folder.unlink)
        page = self.open_page()

        page.click("autostart")
        # The answers come back in the order of the calls: once the automatic-updates switch
        # shows its answer, the refusal before it has been shown too.
        page.click("autoUpdate")
        self.app.wait_for_settings(lambda s: s.get("manual_updates") is True)
        page.wait_for(lambda p: not p.checked("autoUpdate"), "the switch did not stay off")
        self.assertFalse(page.checked("autostart"))
        self.assertTrue(folder.is_file())


@unittest.skipUnless(os.environ.get("ORV_UPDATE_CURRENT_BIN"),
                     "check_updates needs the programs built with the test update endpoint, "
                     "which this build does not have")
class UpdatesTest(unittest.TestCase):
    """The program built with the test key and a loopback update endpoint, and a newer build
    offered there."""

    def setUp(self):
        self.session = Session().start()
        self.addCleanup(self.session.close)
        self.panel = Panel().start()
        self.addCleanup(self.panel.stop)
        self.server = UpdateServer().start()
        self.addCleanup(self.server.stop)
        self.notifications = NotificationServer().start()
        self.addCleanup(self.notifications.stop)
        offered = self.session.root / "orvvesk-0.4.0"
        shutil.copyfile(os.environ["ORV_UPDATE_NEWER_BIN"], offered)
        self.server.files["/files/orvvesk"] = offered.read_bytes()
        self.server.manifest = {
            "version": "0.4.0",
            "notes": "Novidades de teste",
            "pub_date": "2026-12-13T22:00:00Z",
            "platforms": {"linux-x86_64": {
                "url": self.server.origin() + "/files/orvvesk",
                "signature": sign(offered, comment="file:orvvesk 0.4.0")}},
        }

    def test_looking_for_an_update_offers_to_install_the_version_it_downloaded(self):
        app = accessibility.enable(App(self.session, settings={"server_url": self.panel.url},
                                       binary=os.environ["ORV_UPDATE_CURRENT_BIN"]))
        app.start()
        self.addCleanup(app.terminate)
        self.panel.wait_for_page(self.panel.address("/admin/"), exact=True,
                                 timeout=PAGE_TIMEOUT, where=lambda p: not p["ilha"])
        page = SettingsPage.open(app, self.panel)
        self.addCleanup(page.close)
        self.assertFalse(page.shown("install"))
        self.assertFalse(page.shown("update-result"))

        page.click("update")
        page.wait_for_text("update-result", UPDATE_READY, UPDATE_TIMEOUT)
        self.assertEqual(page.text("install"), "Instalar 0.4.0 e reiniciar")
        self.assertEqual(page.text("update"), "Procurar atualização")
        self.assertTrue(page.enabled("update"))
        park_pointer()
        page.window.screenshot(SCREENSHOTS / "settings-update-ready.png")

        # A page opened later offers the waiting version at once.
        page.close()
        page = SettingsPage.open(app, self.panel)
        self.assertEqual(page.text("install"), "Instalar 0.4.0 e reiniciar")


class ColourSchemeTest(unittest.TestCase):
    # (scheme, the desktop's GTK setting, page background, card background)
    CASES = [("light", "gtk-application-prefer-dark-theme=false", "#f6f5f4", "#ffffff"),
             ("dark", "gtk-application-prefer-dark-theme=true", "#0b0b0e", "#111116")]

    def test_page_follows_the_desktop_colour_scheme(self):
        for name, gtk_setting, background, card in self.CASES:
            with self.subTest(scheme=name), Session() as session, Panel() as panel:
                settings_ini = session.config_home / "gtk-3.0" / "settings.ini"
                settings_ini.parent.mkdir(parents=True, exist_ok=True)
                settings_ini.write_text(f"[Settings]\n{gtk_setting}\n")
                with accessibility.enable(App(session, settings={"server_url": panel.url})) \
                        as app:
                    panel.wait_for_page(panel.address("/admin/"), exact=True,
                                        timeout=PAGE_TIMEOUT, where=lambda p: not p["ilha"])
                    page = SettingsPage.open(app, panel)
                    park_pointer()
                    image = Image.of_window(page.window.id)
                    self.assertEqual(image.at(4, 4), hex_colour(background))
                    # Inside the first card, left of its caption.
                    self.assertEqual(image.at(24, 70), hex_colour(card))
                    page.window.screenshot(SCREENSHOTS / f"settings-{name}.png")


if __name__ == "__main__":
    unittest.main(verbosity=2)
