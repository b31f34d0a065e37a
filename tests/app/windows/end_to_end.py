#!/usr/bin/env python3
"""The Windows programs under Wine, driven from the host like a user would.

Each case starts the built executables with scripts/wine-run in a Wine prefix of its own
(build-windows/wine-prefix-e2e: its registry and its settings file are this suite's alone)
on a private Xvfb, and drives them with xdotool; what the window shows is checked in
screenshots taken with ImageMagick's import and measured with its compare.

The programs: `vesk2-translate.exe` as shipped; `vesk2-e2e.exe`, the same with the test-only
download seam VESK2_TEST_DOCUMENT_FILE; `vesk2-without-skin.exe`, linked without the skin
package. Where the controls are comes from the real layout: `app_layout_rects.exe` lays it
out headless and prints each control's rectangle.

Configuration (CTest sets it): VESK2_E2E_BIN (the build's bin folder), VESK2_E2E_SOURCE
(the source tree), VESK2_E2E_PREFIX (the prefix folder), VESK2_E2E_PAYLOAD (the payload
archive), VESK2_E2E_SEVEN_ZIP (7zz); VESK2_E2E_KEEP=1 keeps each case's folder (its
screenshots and the programs' output) for a look afterwards. With --picture PATH the module writes the screenshot
of the window as a user first sees it (the sample document of docs/) to PATH and exits.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

BIN = os.environ.get("VESK2_E2E_BIN", "")
SOURCE = os.environ.get("VESK2_E2E_SOURCE", "")
PREFIX = os.environ.get("VESK2_E2E_PREFIX", "")
PAYLOAD = os.environ.get("VESK2_E2E_PAYLOAD", "")
SEVEN_ZIP = os.environ.get("VESK2_E2E_SEVEN_ZIP", "7zz")
WINESERVER = "/usr/lib/wine/wineserver"

# The message box's caption; the main window is titled as on Linux, with the language
# document's "windowTitle" text (window_title()).
MESSAGE_BOX_TITLE = "VESK 2"
WINDOW_SIZE = (960, 640)
PAYLOAD_FILES = ["Vesk2/Binaries/Win64/dxgi.dll",
                 "Vesk2/Content/Paks/pakchunk999999-Windows_999_P.pak"]
BACKUP_PREFIX = ".vesk2-translation-"
KEPT_FOLDER = ".vesk2-originals"

# Folder names as players have them (tests/support/PlayerNames.h): Chinese, Japanese,
# Korean, a space, a character outside the Basic Multilingual Plane (a surrogate pair in
# UTF-16), a name outside every ANSI code page. The suite's prefix gives its user a profile
# folder named in Chinese, with the temporary folder inside it.
PLAYER_NAMES = ["苍澜之冠2 游戏", "ゲーム・フォルダ", "게임 폴더", "QUILLA Games",
                "\U0002000B游戏", "Trò chơi Tiếng Việt"]
PROFILE = "玩家 甲"

DOCUMENT = """{
  "items": [{"name": "UU", "duration": "7天", "code": "E2E-CODE",
             "tutorialUrl": "https://vesk2.example/t"}],
  "updateVersion": "v9.9.9", "updateUrl": "https://vesk2.example/download"
}"""

# The same look: the Wine window against the Linux window's picture (docs/window.png, the
# same state at the same scale). Text is rasterised by different engines, so single pixels
# along glyph edges differ a lot; the mean over the window stays small, and so does the
# worst difference of 16 x 16 blocks (a missing or misplaced control, a wrong colour or
# image would stand out there).
MEAN_LIMIT = 0.03
BLOCK_LIMIT = 0.25


def window_title():
    with open(os.path.join(SOURCE, "resources", "skin", "languages", "zh-cn.xml.in"),
              encoding="utf-8") as f:
        return re.search(r'id="res_windowTitle" value="([^"]*)"', f.read()).group(1)


def windows_path(path):
    """The host path as the Wine programs see it: inside the prefix's drive_c on C:, else
    on Z: (the host's root)."""
    path = os.path.abspath(path)
    drive_c = os.path.join(os.path.abspath(PREFIX), "drive_c")
    if path == drive_c or path.startswith(drive_c + os.sep):
        return "C:" + (path[len(drive_c):] or "\\").replace("/", "\\")
    return "Z:" + path.replace("/", "\\")


class Display:
    """A private Xvfb on the first free display number from 150 on."""

    def __init__(self):
        self.process = None
        self.name = None

    def start(self):
        if not shutil.which("Xvfb"):
            return False
        for number in range(150, 200):
            if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            self.process = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    self.name = f":{number}"
                    return True
                if self.process.poll() is not None:
                    break
                time.sleep(0.05)
            self.stop()
        return False

    def stop(self):
        if self.process:
            self.process.kill()
            self.process.wait()
            self.process = None


class WineEndToEndTest(unittest.TestCase):
    display = None
    env = None
    rects = {}

    # ---- the suite's display, prefix and wineserver -----------------------------------

    @classmethod
    def setUpClass(cls):
        missing = [tool for tool in ("xdotool", "import", "compare", "convert")
                   if not shutil.which(tool)]
        if missing or not os.path.exists(WINESERVER):
            raise unittest.SkipTest("missing: " + " ".join(missing or ["wine64"]))
        cls.display = Display()
        if not cls.display.start():
            raise unittest.SkipTest("Xvfb is not available")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VESK2_", "WINE", "DISPLAY"))}
        env.update({"DISPLAY": cls.display.name, "WINEPREFIX": PREFIX, "WINEDEBUG": "-all",
                    "VESK2_SENTRY_DSN": ""})
        cls.env = env
        # Creates the prefix if it is new, then keeps its wineserver for the whole suite.
        # The first program of a server's life starts Wine's services, which keep that
        # program's streams open as long as the server lives: a program whose streams
        # lead nowhere.
        quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                 "stderr": subprocess.DEVNULL, "env": env}
        wine_run = [os.path.join(SOURCE, "scripts", "wine-run"), "--prefix", PREFIX]
        subprocess.run(wine_run + ["cmd", "/c", "exit", "0"], timeout=300, **quiet)
        subprocess.run([WINESERVER, "-w"], timeout=300, **quiet)
        subprocess.run([WINESERVER, "-p"], **quiet)
        subprocess.run(wine_run + ["cmd", "/c", "exit", "0"], timeout=120, **quiet)
        cls.use_chinese_profile()
        cls.set_steam_path(None)
        cls.rects = cls.layout_rects()

    @classmethod
    def tearDownClass(cls):
        if cls.env:
            subprocess.run([WINESERVER, "-k"], env=cls.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        if cls.display:
            cls.display.stop()

    @classmethod
    def wine(cls, arguments, timeout=120):
        """Runs a Windows program to its end; answers (exit code, output)."""
        done = subprocess.run([os.path.join(SOURCE, "scripts", "wine-run"), "--prefix", PREFIX]
                              + arguments, env=cls.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    @classmethod
    def profile(cls, *parts):
        """A path in the profile folder named in Chinese, as the host sees it."""
        return os.path.join(PREFIX, "drive_c", "users", PROFILE, *parts)

    @classmethod
    def use_chinese_profile(cls):
        """The user's local application-data folder (settings and crash reports) and the
        temporary folder (TEMP, TMP) lie in the profile folder named in Chinese."""
        local = cls.profile("AppData", "Local")
        os.makedirs(os.path.join(local, "Temp"), exist_ok=True)
        escaped = windows_path(local).replace("\\", "\\\\")
        text = ('Windows Registry Editor Version 5.00\n\n'
                '[HKEY_CURRENT_USER\\Environment]\n'
                f'"TEMP"="{escaped}\\\\Temp"\n"TMP"="{escaped}\\\\Temp"\n\n'
                '[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer'
                '\\User Shell Folders]\n'
                f'"Local AppData"="{escaped}"\n')
        registry = os.path.join(PREFIX, "drive_c", "vesk2-e2e-profile.reg")
        with open(registry, "wb") as f:
            f.write(b"\xff\xfe" + text.replace("\n", "\r\n").encode("utf-16-le"))
        code, output = cls.wine(["regedit", "/S", windows_path(registry)])
        assert code == 0, output

    @classmethod
    def set_steam_path(cls, path):
        """Steam's root in the prefix's registry (HKCU), or none at all."""
        if path is None:
            cls.wine(["reg", "delete", r"HKCU\Software\Valve\Steam", "/f"])
        else:
            code, output = cls.wine(["reg", "add", r"HKCU\Software\Valve\Steam", "/v", "SteamPath",
                                     "/t", "REG_SZ", "/d", windows_path(path), "/f"])
            assert code == 0, output

    @classmethod
    def layout_rects(cls):
        code, output = cls.wine([os.path.join(BIN, "app_layout_rects.exe")])
        rects = {}
        for line in output.splitlines():
            parts = line.split()
            if len(parts) == 5 and all(re.fullmatch(r"-?\d+", p) for p in parts[1:]):
                rects[parts[0]] = tuple(int(p) for p in parts[1:])
        assert code == 0 and "dialogPanel" in rects, output
        return rects

    # ---- one case ------------------------------------------------------------------------

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vesk2-wine-e2e-")
        self.children = []
        # Every start finds no settings of an earlier case (the game folder it remembered).
        for folder in glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "AppData",
                                             "Local", "VESK2")):
            shutil.rmtree(folder, ignore_errors=True)

    def tearDown(self):
        for child, log in self.children:
            if child.poll() is None:
                child.kill()
                child.wait()
            log.close()
        if not os.environ.get("VESK2_E2E_KEEP"):
            shutil.rmtree(self.home, ignore_errors=True)

    def start(self, program, arguments=(), extra_env=None):
        log = open(os.path.join(self.home, f"out-{len(self.children)}"), "w+b")
        env = dict(self.env)
        env.update(extra_env or {})
        child = subprocess.Popen(
            [os.path.join(SOURCE, "scripts", "wine-run"), "--prefix", PREFIX,
             os.path.join(BIN, program), *arguments],
            env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.children.append((child, log))
        return child

    def finish(self, child, timeout):
        """Waits for `child` to end; answers (exit code or None, its output)."""
        try:
            code = child.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            code = None
        log = next(log for c, log in self.children if c is child)
        log.seek(0)
        return code, log.read().decode("utf-8", "replace")

    def shell(self, *command):
        done = subprocess.run(list(command), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        return done.stdout.decode("utf-8", "replace")

    def window(self, program, limit=30):
        """The visible window of `program`, waiting up to `limit` seconds; 0 if none."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            # Wine names each window's class after the program's file.
            ids = self.shell("xdotool", "search", "--onlyvisible", "--class", f"^{program}$")
            if ids.split():
                return int(ids.split()[0])
            time.sleep(0.1)
        return 0

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        values = dict(re.findall(r"^(\w+)=(-?\d+)$",
                                 self.shell("xdotool", "getwindowgeometry", "--shell", str(window)),
                                 re.M))
        return tuple(int(values.get(k, -1)) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def click(self, origin, name):
        left, top, right, bottom = self.rects[name]
        x, y = origin[0] + (left + right) // 2, origin[1] + (top + bottom) // 2
        self.shell("xdotool", "mousemove", str(x), str(y), "sleep", "0.2", "click", "1")
        # The pointer goes away again, so no control stays hot in the next screenshot.
        self.shell("xdotool", "sleep", "0.1", "mousemove", "0", "0")

    def key(self, origin, key):
        """Presses `key` in the window. Without a window manager the keyboard follows the
        pointer: it rests on the window's top edge (no control there) meanwhile."""
        self.shell("xdotool", "mousemove", str(origin[0] + WINDOW_SIZE[0] // 2),
                   str(origin[1] + 4), "sleep", "0.2", "key", key, "sleep", "0.1",
                   "mousemove", "0", "0")

    def shot(self, origin, name, file):
        """A screenshot of where the control `name` (or the window: None) is."""
        if name is None:
            left, top, right, bottom = 0, 0, *WINDOW_SIZE
        else:
            left, top, right, bottom = self.rects[name]
        path = os.path.join(self.home, file + ".png")
        self.shell("import", "-window", "root", "-crop",
                   f"{right - left}x{bottom - top}+{origin[0] + left}+{origin[1] + top}",
                   "+repage", path)
        return path

    def settled_shot(self, origin, name, file, limit=15):
        """A screenshot taken once the place has stopped changing (a toast's fade, a timer
        that has not run yet under load): two shots half a second apart agree."""
        previous = self.shot(origin, name, file + "-0")
        deadline = time.monotonic() + limit
        while True:
            time.sleep(0.5)
            current = self.shot(origin, name, file)
            if self.differing_pixels(previous, current) == 0 or time.monotonic() > deadline:
                return current
            shutil.copy(current, previous)

    def differing_pixels(self, a, b):
        out = subprocess.run(["compare", "-metric", "AE", a, b, "null:"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()
        try:
            return int(float(out.split()[0]))
        except (ValueError, IndexError):
            return -1

    def started_window(self, program, extra_env=None):
        # The pointer starts in the middle of the screen, over a control of the centred
        # window: out of the way, so no control is hot.
        self.shell("xdotool", "mousemove", "0", "0")
        child = self.start(program, extra_env=extra_env)
        window = self.window(program)
        self.assertNotEqual(window, 0, "no window; exit code %s, output: %s" % self.finish(child, 0))
        x, y, width, height = self.geometry(window)
        # The window is mapped before its first frame reaches the screen, and takes clicks
        # reliably only once it has painted.
        self.assertTrue(self.wait_for(lambda: self.brightness(self.shot((x, y), None, "first"))
                                      > 0.05, limit=30), "the window never painted")
        # Wine learns where the pointer is only from events on its own windows: cross the
        # window's top edge (no control there) once, so no control stays hot from where
        # the pointer was when the server started.
        self.shell("xdotool", "mousemove", str(x + WINDOW_SIZE[0] // 2), str(y + 4), "sleep",
                   "0.2", "mousemove", "0", "0")
        time.sleep(1)
        return child, window, (x, y), (width, height)

    @staticmethod
    def brightness(path):
        out = subprocess.run(["convert", path, "-format", "%[fx:mean]", "info:"],
                             stdout=subprocess.PIPE).stdout.decode()
        try:
            return float(out)
        except ValueError:
            return 0.0

    def document(self, text=DOCUMENT):
        path = os.path.join(self.home, "boosters.json")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return {"VESK2_TEST_DOCUMENT_FILE": windows_path(path)}

    # ---- the cases -----------------------------------------------------------------------

    def test_self_check_passes(self):
        # Run from a download folder named in every script, with the profile's temporary
        # folder (named in Chinese) holding the self-check's game folder.
        downloads = self.profile("Downloads", *PLAYER_NAMES)
        os.makedirs(downloads, exist_ok=True)
        self.addCleanup(shutil.rmtree, self.profile("Downloads"), True)
        shutil.copy(os.path.join(BIN, "vesk2-translate.exe"), downloads)
        child = self.start(os.path.join(downloads, "vesk2-translate.exe"), ["--smoke-test"])
        code, output = self.finish(child, 240)
        self.assertEqual(code, 0, output)
        self.assertIn("self-check: passed", output)
        left = [name for name in os.listdir(self.profile("AppData", "Local", "Temp"))
                if name.startswith("vesk2-self-check-")]
        self.assertEqual(left, [])

    def test_second_start_brings_the_first_window_forward_and_exits(self):
        first, window, origin, size = self.started_window("vesk2-translate.exe")
        self.assertEqual(size, WINDOW_SIZE)
        self.assertEqual(self.shell("xdotool", "getwindowname", str(window)).strip(), window_title())
        self.click(origin, "minbtn")
        self.assertTrue(self.wait_for(lambda: self.window_state()[0], limit=10),
                        "the window did not minimise")

        # The second start passes its right to the foreground on and exits; the first
        # window is restored and comes to the front.
        second = self.start("vesk2-translate.exe")
        code, output = self.finish(second, 20)
        self.assertEqual(code, 0, output)
        self.assertIsNone(first.poll())
        self.assertTrue(self.wait_for(lambda: self.window_state() == (False, True), limit=10),
                        "the first window is not in front: iconic, foreground = %s"
                        % (self.window_state(),))
        self.assertEqual(self.window("vesk2-translate.exe", limit=2), window)

        # WM_CLOSE from outside the window (taskkill without /f) ends it as its close
        # button does.
        self.wine(["taskkill", "/im", "vesk2-translate.exe"])
        code, output = self.finish(first, 30)
        self.assertEqual(code, 0, output)

    def test_close_button_ends_the_process(self):
        child, window, origin, _ = self.started_window("vesk2-translate.exe")
        self.click(origin, "closebtn")
        code, output = self.finish(child, 30)
        self.assertEqual(code, 0, output)
        # The lock went with the process: a new start shows its window again.
        again, _, origin, _ = self.started_window("vesk2-translate.exe")
        self.click(origin, "closebtn")
        self.assertEqual(self.finish(again, 30)[0], 0)

    def test_clicks_show_the_dialog_and_the_toast(self):
        child, window, origin, _ = self.started_window("vesk2-e2e.exe", self.document())
        # The start-up toast (no Steam game in this prefix) lies where the dialog opens and
        # goes after 3 s.
        time.sleep(3.5)
        before = self.settled_shot(origin, "dialogPanel", "before")
        self.click(origin, "update")
        self.assertTrue(self.wait_for(lambda: self.differing_pixels(
            before, self.shot(origin, "dialogPanel", "open")) > 1000, limit=10),
            "the update dialog did not appear")

        self.key(origin, "Escape")
        self.assertTrue(self.wait_for(lambda: 0 <= self.differing_pixels(
            before, self.shot(origin, "dialogPanel", "closed")) < 200, limit=10),
            "the dialog did not go away")

        quiet = self.settled_shot(origin, "floating_text", "quiet")
        self.click(origin, "copy0")
        self.assertTrue(self.wait_for(lambda: self.differing_pixels(
            quiet, self.shot(origin, "floating_text", "toast")) > 100, limit=10),
            "no toast after the copy")

        self.click(origin, "closebtn")
        self.assertEqual(self.finish(child, 30)[0], 0)

    def test_game_from_the_registry_is_translated_and_restored(self):
        # Steam where its installer puts it; its list names a second library on drive C:,
        # in folders named in every script, and the game is in that one. Another mod's
        # dxgi.dll is there, read-only.
        drive_c = os.path.join(PREFIX, "drive_c")
        steam = os.path.join(drive_c, "Program Files (x86)", "Steam")
        library = os.path.join(drive_c, *PLAYER_NAMES, "SteamLibrary")
        for folder in (steam, os.path.join(drive_c, PLAYER_NAMES[0])):
            shutil.rmtree(folder, ignore_errors=True)
            self.addCleanup(shutil.rmtree, folder, True)
        game = os.path.join(library, "steamapps", "common", "VESK2")
        os.makedirs(os.path.join(steam, "steamapps"))
        for relative in PAYLOAD_FILES:
            os.makedirs(os.path.dirname(os.path.join(game, relative)), exist_ok=True)
        with open(os.path.join(game, "Vesk2.exe"), "w") as f:
            f.write("game")
        original = os.path.join(game, PAYLOAD_FILES[0])
        with open(original, "w") as f:
            f.write("another mod's dxgi.dll")
        os.chmod(original, 0o444)  # Wine's read-only attribute
        with open(os.path.join(library, "steamapps", "appmanifest_4000000.acf"), "w") as f:
            f.write('"AppState"\n{\n\t"installdir"\t\t"VESK2"\n}\n')
        escaped = windows_path(library).replace("\\", "\\\\")
        with open(os.path.join(steam, "steamapps", "libraryfolders.vdf"), "w",
                  encoding="utf-8") as f:
            f.write('"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n'
                    '\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n'
                    % (windows_path(steam).replace("\\", "\\\\"), escaped))
        self.set_steam_path(steam)
        self.addCleanup(self.set_steam_path, None)
        expected = self.payload_crcs()

        child, window, origin, _ = self.started_window("vesk2-e2e.exe", self.document())
        # The inner Vesk2 folder picked by mistake stands for the game folder. The picker
        # opens at the folder that was found, so the inner folder's own name is typed.
        self.click(origin, "browse")
        others = lambda: [int(w) for w in self.shell(
            "xdotool", "search", "--onlyvisible", "--class", "^vesk2-e2e.exe$").split()
            if int(w) != window]
        self.assertTrue(self.wait_for(others, limit=20), "the folder picker did not open")
        x, y, width, height = self.geometry(others()[0])
        # Without a window manager the keyboard follows the pointer; the name field has it.
        self.shell("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "sleep",
                   "0.3", "type", "--delay", "30", "Vesk2")
        self.shell("xdotool", "sleep", "0.3", "key", "Return", "sleep", "0.1", "mousemove", "0",
                   "0")
        self.assertTrue(self.wait_for(lambda: not others(), limit=20), "the picker stayed open")
        self.click(origin, "translate")
        self.assertTrue(self.wait_for(lambda: self.installed(game) and not self.leftovers(game)),
                        "the payload was not installed")
        self.assertFalse(os.path.exists(os.path.join(game, "Vesk2", "Vesk2")))
        for relative in PAYLOAD_FILES:
            with open(os.path.join(game, relative), "rb") as f:
                self.assertEqual(zlib.crc32(f.read()), expected[relative], relative)
        # The other mod's dll was kept where the game does not load it.
        with open(os.path.join(game, KEPT_FOLDER, PAYLOAD_FILES[0]), "rb") as f:
            self.assertEqual(f.read(), b"another mod's dxgi.dll")
        # The folder was remembered in the settings file of the profile named in Chinese.
        with open(self.profile("AppData", "Local", "VESK2", "user.ini"), "rb") as f:
            saved = re.findall(r"^Path=(.*?)\r?$", f.read().decode("utf-16"), re.M)
        self.assertEqual(saved, [windows_path(game)])

        os.chmod(original, 0o444)  # the installed file read-only too
        self.click(origin, "translate")
        # The restore removes the payload and puts the other mod's dll back, byte for byte.
        self.assertTrue(self.wait_for(lambda: not os.path.exists(os.path.join(game, PAYLOAD_FILES[1]))
                                      and not os.path.exists(os.path.join(game, KEPT_FOLDER))
                                      and not self.leftovers(game)), "the payload was not removed")
        with open(original, "rb") as f:
            self.assertEqual(f.read(), b"another mod's dxgi.dll")
        self.assertTrue(os.path.isfile(os.path.join(game, "Vesk2.exe")))

        self.click(origin, "closebtn")
        self.assertEqual(self.finish(child, 30)[0], 0)

    def test_killed_run_is_recovered_at_the_next_start(self):
        # What an install killed right after it moved the player's dll aside leaves: the
        # place empty, the dll in the backup folder with the run's journal, the game folder
        # named in the per-user record (no game folder is selected: the record finds it).
        game = os.path.join(self.home, PLAYER_NAMES[4], "VESK2")
        dll = os.path.join(game, PAYLOAD_FILES[0])
        os.makedirs(os.path.dirname(dll))
        with open(os.path.join(game, "Vesk2.exe"), "w") as f:
            f.write("game")
        backup = os.path.join(game, BACKUP_PREFIX + "4000000-1")
        os.makedirs(backup)
        with open(os.path.join(backup, "0.old"), "wb") as f:
            f.write(b"the player's dxgi.dll")
        with open(os.path.join(backup, "journal.txt"), "w") as f:
            f.write("vesk2-run 1\nowner 4000000 1\nmode install\nphase started\n"
                    "file 0 foreign 0 10 1\nfile 1 absent 0 10 2\n")
        record = self.profile("AppData", "Local", "VESK2", "unfinished-runs.txt")
        os.makedirs(os.path.dirname(record), exist_ok=True)
        with open(record, "w", encoding="utf-8") as f:
            f.write(windows_path(game) + "\n")

        child, window, origin, _ = self.started_window("vesk2-translate.exe")
        self.assertTrue(self.wait_for(lambda: os.path.isfile(dll) and not self.leftovers(game),
                                      limit=30), "the interrupted run was not rolled back")
        with open(dll, "rb") as f:
            self.assertEqual(f.read(), b"the player's dxgi.dll")
        self.click(origin, "closebtn")
        self.assertEqual(self.finish(child, 30)[0], 0)

    def test_missing_skin_shows_the_message_box_and_exits_three(self):
        child = self.start("vesk2-without-skin.exe")
        box = self.window("vesk2-without-skin.exe")
        self.assertNotEqual(box, 0, self.finish(child, 0)[1])
        self.assertEqual(self.shell("xdotool", "getwindowname", str(box)).strip(), MESSAGE_BOX_TITLE)
        self.assertIsNone(child.poll())
        self.shell("xdotool", "windowfocus", "--sync", str(box), "key", "Return")
        code, output = self.finish(child, 30)
        self.assertEqual(code, 3, output)

    def test_same_look_as_on_linux(self):
        reference = os.path.join(SOURCE, "docs", "window.png")
        child, window, origin, _ = self.started_window(
            "vesk2-e2e.exe", {"VESK2_TEST_DOCUMENT_FILE": windows_path(
                os.path.join(SOURCE, "docs", "window-document.json"))})
        time.sleep(3.5)  # the start-up toast goes
        shot = self.settled_shot(origin, None, "wine")
        figures = compare_look(shot, reference, self.home)
        print("same look: mean difference %.4f, worst pixel %.4f, worst 16x16 block %.4f"
              % figures, flush=True)
        mean, _, block = figures
        self.assertLess(mean, MEAN_LIMIT)
        self.assertLess(block, BLOCK_LIMIT)
        self.click(origin, "closebtn")
        self.assertEqual(self.finish(child, 30)[0], 0)

    def window_state(self):
        """(minimised, in the foreground) of the tool's main window, as Windows sees it."""
        code, output = self.wine([os.path.join(BIN, "app_window_state.exe")])
        match = re.search(r"iconic (\d) foreground (\d)", output)
        self.assertTrue(code == 0 and match, output)
        return match.group(1) == "1", match.group(2) == "1"

    # ---- helpers of the game case --------------------------------------------------------

    @staticmethod
    def installed(game):
        return all(os.path.isfile(os.path.join(game, r)) for r in PAYLOAD_FILES)

    @staticmethod
    def leftovers(game):
        return any(name.startswith(BACKUP_PREFIX) for name in os.listdir(game))

    @staticmethod
    def wait_for(condition, limit=60):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.1)
        return condition()

    def payload_crcs(self):
        """The CRC-32 of each payload file, as the archive lists it."""
        listing = subprocess.run([SEVEN_ZIP, "l", "-slt", PAYLOAD], stdout=subprocess.PIPE,
                                 check=True).stdout.decode()
        crcs = {}
        for block in listing.split("\n\n"):
            fields = dict(re.findall(r"^(\w+) = (.*)$", block, re.M))
            if "Path" in fields and fields.get("CRC"):
                crcs[fields["Path"].replace("\\", "/")] = int(fields["CRC"], 16)
        self.assertEqual(sorted(crcs), sorted(PAYLOAD_FILES))
        return crcs


def compare_look(shot, reference, folder):
    """(mean, worst pixel, worst 16x16 block) difference, each from 0 to 1, between the
    screenshot and the reference picture laid over black (as the screen is under it)."""
    flat = os.path.join(folder, "reference.png")
    subprocess.run(["convert", reference, "-background", "black", "-flatten", "-alpha", "off",
                    flat], check=True)

    def metric(name, a, b):
        out = subprocess.run(["compare", "-metric", name, a, b, "null:"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()
        match = re.search(r"\(([0-9.e+-]+)\)", out)
        return float(match.group(1)) if match else 1.0

    blocks = []
    for source, name in ((shot, "shot-blocks.png"), (flat, "reference-blocks.png")):
        blocks.append(os.path.join(folder, name))
        subprocess.run(["convert", source, "-alpha", "off", "-filter", "box", "-resize", "6.25%",
                        blocks[-1]], check=True)
    return (metric("MAE", shot, flat), metric("PAE", shot, flat),
            metric("PAE", blocks[0], blocks[1]))


def write_picture(path):
    """The Wine window as a user first sees it, with the documentation's sample document."""
    case = WineEndToEndTest("test_same_look_as_on_linux")
    WineEndToEndTest.setUpClass()
    try:
        case.setUp()
        try:
            child, window, origin, _ = case.started_window(
                "vesk2-e2e.exe", {"VESK2_TEST_DOCUMENT_FILE": windows_path(
                    os.path.join(SOURCE, "docs", "window-document.json"))})
            time.sleep(3.5)
            shot = case.settled_shot(origin, None, "wine")
            # A palette keeps the committed picture small.
            subprocess.run(["convert", shot, "-strip", "-colors", "256", "PNG8:" + path],
                           check=True)
            case.click(origin, "closebtn")
            case.finish(child, 30)
        finally:
            case.tearDown()
    finally:
        WineEndToEndTest.tearDownClass()


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--picture":
        write_picture(sys.argv[2])
    else:
        unittest.main(verbosity=2)
