"""What every part of the baseline run shares."""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
APP_ID = "br.com.zazudozariz.vesk"
CHROMIUM = "/usr/bin/chromium"


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)
