#!/usr/bin/env python3
"""DLLs planted beside the Windows program, under Wine with Windows' search order.

The tool runs as administrator and is started from wherever the player saved it: a
Downloads folder where any download may have left a DLL, or the game's
Vesk2\\Binaries\\Win64 folder, where a dxgi.dll lies. A marker DLL (planted_marker.dll,
which leaves "<its path>.loaded" beside itself when any process loads it) is copied there
under the name of every system DLL the program uses or that those load in turn. Wine loads
its own builtin DLL before one in the program's folder; WINEDLLOVERRIDES "n,b" for these
names restores Windows' order.

Cases: the control (a program that loads the names by bare name does load the markers, so
the planting is real), and the program in a Downloads folder and in the game's folder: its
self-check passes and no marker appears.

Configuration (CTest sets it): VESK2_E2E_BIN, VESK2_E2E_SOURCE, VESK2_E2E_PREFIX (this
suite's own prefix), VESK2_PLANTED_MARKER, VESK2_BARE_NAME_LOADER.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from end_to_end import BIN, PREFIX, SOURCE, WINESERVER, Display  # noqa: E402

MARKER = os.environ.get("VESK2_PLANTED_MARKER", "")
LOADER = os.environ.get("VESK2_BARE_NAME_LOADER", "")

# The system DLLs the program loads that are no KnownDLLs, and those they load in turn.
PLANTED = ["xmllite.dll", "d2d1.dll", "DWrite.dll", "WindowsCodecs.dll", "WINHTTP.dll",
           "bcrypt.dll", "dxgi.dll", "d3d10_1.dll", "d3d11.dll"]


class PlantedDllTest(unittest.TestCase):
    display = None
    env = None

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(WINESERVER) or not os.path.exists(MARKER):
            raise unittest.SkipTest("wine64 or the marker DLL is missing")
        cls.display = Display()
        if not cls.display.start():
            raise unittest.SkipTest("Xvfb is not available")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VESK2_", "WINE", "DISPLAY"))}
        stems = ",".join(os.path.splitext(name)[0].lower() for name in PLANTED)
        env.update({"DISPLAY": cls.display.name, "WINEPREFIX": PREFIX, "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": stems + "=n,b", "VESK2_SENTRY_DSN": ""})
        cls.env = env
        # Creates the prefix on first use.
        cls.wine(["cmd", "/c", "exit", "0"], timeout=300)

    @classmethod
    def tearDownClass(cls):
        if cls.env:
            subprocess.run([WINESERVER, "-k"], env=cls.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        if cls.display:
            cls.display.stop()

    @classmethod
    def wine(cls, arguments, timeout=300):
        done = subprocess.run([os.path.join(SOURCE, "scripts", "wine-run"), "--prefix", PREFIX]
                              + arguments, env=cls.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vesk2-planted-")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def planted_folder(self, *parts):
        """A folder with a marker under every planted name."""
        folder = os.path.join(self.home, *parts)
        os.makedirs(folder)
        for name in PLANTED:
            shutil.copyfile(MARKER, os.path.join(folder, name))
        return folder

    def loaded(self):
        return sorted(os.path.basename(path)[:-len(".loaded")]
                      for path in glob.glob(os.path.join(self.home, "**", "*.loaded"),
                                            recursive=True))

    def run_self_check(self, folder):
        program = os.path.join(folder, "vesk2-translate.exe")
        shutil.copyfile(os.path.join(BIN, "vesk2-translate.exe"), program)
        code, output = self.wine([program, "--smoke-test"])
        self.assertEqual(code, 0, output)
        self.assertEqual(self.loaded(), [], output)

    def test_a_program_that_searches_its_own_folder_loads_every_marker(self):
        folder = self.planted_folder("control")
        loader = os.path.join(folder, "bare_name_loader.exe")
        shutil.copyfile(LOADER, loader)
        code, output = self.wine([loader] + PLANTED)
        self.assertEqual(code, 0, output)
        self.assertEqual(self.loaded(), sorted(PLANTED))

    def test_in_a_downloads_folder_no_planted_dll_runs(self):
        self.run_self_check(self.planted_folder("用户 下载", "Downloads \U0001F4E5"))

    def test_in_the_games_binaries_beside_its_dxgi_no_planted_dll_runs(self):
        self.run_self_check(self.planted_folder("SteamLibrary", "steamapps", "common", "VESK2",
                                                "Vesk2", "Binaries", "Win64"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
