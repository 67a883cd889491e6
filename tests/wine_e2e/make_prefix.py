#!/usr/bin/env python3
"""make_prefix.py <folder>: the wine prefix every wine end-to-end test starts from.

A fresh prefix takes long to make (wineboot); each test clones this one instead
(winetest.WineDesktop). The prefix shows a virtual desktop with a taskbar, so the notification
area, the foreground window and the stacking order are wine's own, the same on every machine,
whatever X server runs beneath. "ready" is written last: a half-made prefix is never used.
"""

import os
import shutil
import subprocess
import sys
import tempfile

DESKTOP_SIZE = "1280x800"


def main():
    folder = os.path.abspath(sys.argv[1])
    shutil.rmtree(folder, ignore_errors=True)
    home = tempfile.mkdtemp(prefix="orv-wine-home-")
    env = dict(os.environ, WINEPREFIX=folder, HOME=home, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY="")
    env.pop("WAYLAND_DISPLAY", None)
    wine = os.environ.get("ORV_WINE", "wine64")
    wineserver = os.environ.get("ORV_WINESERVER", "wineserver")
    try:
        subprocess.run([wine, "wineboot", "--init"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for key, name, value in [
                (r"HKCU\Software\Wine\Explorer", "Desktop", "Default"),
                (r"HKCU\Software\Wine\Explorer\Desktops", "Default", DESKTOP_SIZE)]:
            subprocess.run([wine, "reg", "add", key, "/v", name, "/d", value, "/f"], env=env,
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Waits for the server to end, which writes the registry files out.
        subprocess.run([wineserver, "-w"], env=env, check=True)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    with open(os.path.join(folder, "ready"), "w") as ready:
        ready.write(DESKTOP_SIZE + "\n")


if __name__ == "__main__":
    main()
