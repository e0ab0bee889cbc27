#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A button's arrival to its row in zeb-web's bus page, against the same arrival seen by a
subscriber of zebd, on one bus that zebd serves.

    /usr/bin/python3 bench/web_bench.py build/bin [ROUNDS]

Each round plugs a new button in through zebd (zebsim) and takes, from just before that, the
time until a zebd subscriber hears of it and the time until its row is in the page of a
headless Chromium (stamped by the page itself, on the same host clock). Prints both medians
and their ratio as JSON.
"""

import json
import os
import pathlib
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def waitfor(check, limit=10.0):
    end = time.monotonic() + limit
    while not (value := check()) and time.monotonic() < end:
        time.sleep(0.01)
    return value


class Subscriber(threading.Thread):
    """zebd's events as a client subscribed to them hears them, stamped as they come."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.connection = socket.socket(socket.AF_UNIX)
        self.connection.connect(path)
        self.lines = self.connection.makefile("r")
        self.lines.readline()  # the greeting
        self.connection.sendall(b'{"op": "subscribe", "id": 1}\n')
        self.heard = {}
        self.start()

    def run(self):
        for line in self.lines:
            message = json.loads(line)
            if message.get("event") == "arrived":
                self.heard.setdefault(message["rom"], time.time())


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    binaries = pathlib.Path(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 20
    folder = pathlib.Path(tempfile.mkdtemp(prefix="zeb-web-bench-"))
    busfile, path = folder / "bus.json", str(folder / "zebd.sock")
    subprocess.run([binaries / "zebsim", "--bus", busfile, "init"], check=True, stdout=subprocess.DEVNULL)
    zebd = subprocess.Popen([binaries / "zebd", "--foreground", "--socket", path, "--bus", f"sim:{busfile}"],
                            stderr=subprocess.DEVNULL)
    waitfor(lambda: os.path.exists(path))
    log = folder / "web.log"
    web = subprocess.Popen([binaries / "zeb-web", "--listen", "127.0.0.1:0", "--bus", f"zebd:{path}"],
                           stderr=open(log, "w"))
    port = int(waitfor(lambda: re.search(r"127\.0\.0\.1:(\d+)/", log.read_text())).group(1))
    options = webdriver.ChromeOptions()
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage", f"--user-data-dir={folder / 'profile'}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.binary_location = os.environ.get("ZEBWEB_CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
    # Debian's driver, named: nothing is fetched to find one.
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    browser = webdriver.Chrome(service=service, options=options)
    try:
        browser.get(f"http://127.0.0.1:{port}/")
        waitfor(lambda: browser.execute_script("return document.querySelectorAll('tr[data-rom]').length") >= 4)
        # The page stamps each row as it appears, so that polling it costs nothing in the figure.
        browser.execute_script("""
            window.seen = {};
            new MutationObserver(() => {
              for (const row of document.querySelectorAll('tr[data-rom]'))
                if (!(row.dataset.rom in window.seen) && row.className !== 'gone') window.seen[row.dataset.rom] = Date.now();
            }).observe(document.getElementById('view'), { childList: true, subtree: true });""")
        subscriber = Subscriber(path)
        waitfor(lambda: len(subscriber.heard) >= 4)
        environment = {**os.environ, "ZEB_BUS": f"zebd:{path}"}
        torow, tosubscriber = [], []
        for serial in range(rounds):
            added = time.time()
            subprocess.run([binaries / "zebsim", "add", "1", "0C", "AB%010X" % serial], env=environment, check=True,
                           stdout=subprocess.DEVNULL)
            rom = None
            waitfor(lambda: [r for r in subscriber.heard if r.startswith("0C AB")
                             and r.replace(" ", "")[2:14] == "AB%010X" % serial])
            rom = next(r for r in subscriber.heard if r.replace(" ", "")[2:14] == "AB%010X" % serial)
            row = waitfor(lambda: browser.execute_script("return window.seen[arguments[0]]", rom))
            tosubscriber.append((subscriber.heard[rom] - added) * 1000)
            torow.append((row / 1000 - added) * 1000)
        result = {"rounds": rounds, "subscriber_ms": round(statistics.median(tosubscriber), 1),
                  "row_ms": round(statistics.median(torow), 1)}
        result["ratio"] = round(result["row_ms"] / result["subscriber_ms"], 2)
        print(json.dumps(result))
    finally:
        browser.quit()
        for process in (web, zebd):
            process.send_signal(signal.SIGTERM)
            process.wait(15)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
