# SPDX-License-Identifier: MIT
"""zeb-web against a real zebd on a simulated bus file of each test's own."""
import json
import os
import re
import signal
import subprocess
import time
import http.client

import pytest

BIN = {name: os.environ.get(variable, "") for name, variable in
       (("zebweb", "ZEB_WEB_BINARY"), ("zebd", "ZEBD_BINARY"), ("zebsim", "ZEBSIM_BINARY"))}

MEMORY = "0C 01 00 00 00 00 00 32"
MEMORYID = MEMORY.replace(" ", "")


def waitfor(check, limit=10.0, step=0.05):
    end = time.monotonic() + limit
    while True:
        value = check()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


class Bus:
    """A bus file and the zebd that serves it."""

    def __init__(self, folder):
        self.folder = folder
        self.file = str(folder / "bus.json")
        self.socket = str(folder / "zebd.sock")
        subprocess.run([BIN["zebsim"], "--bus", self.file, "init"], check=True, stdout=subprocess.DEVNULL)
        self.server = None
        self.start()

    def start(self):
        log = open(self.folder / "zebd.log", "a")
        self.server = subprocess.Popen([BIN["zebd"], "--foreground", "--socket", self.socket, "--bus", "sim:" + self.file],
                                       stderr=log, stdout=log)
        assert waitfor(lambda: os.path.exists(self.socket)), "zebd did not listen"

    def stop(self):
        if self.server and self.server.poll() is None:
            self.server.send_signal(signal.SIGTERM)
            self.server.wait(10)
        self.server = None

    def zebsim(self, *words):
        return subprocess.run([BIN["zebsim"], *words], env={**os.environ, "ZEB_BUS": "zebd:" + self.socket},
                              capture_output=True, text=True, check=True).stdout

    def document(self):
        with open(self.file) as f:
            return json.load(f)

    def page(self, rom, number):
        for port in self.document()["ports"]:
            for device in port.get("devices", []):
                # The file keeps 7 bytes, the check byte being computed.
                if device["rom"].replace(" ", "") == rom.replace(" ", "")[:14]:
                    pages = device.get("pages", [])
                    return pages[number] if number < len(pages) else "00" * 32
        return None


class Web:
    """zeb-web on that bus, on a free port of 127.0.0.1."""

    def __init__(self, bus, folder, *extra, runtime=None):
        self.logpath = folder / "zeb-web.log"
        self.tokenfile = folder / "token"
        words = [BIN["zebweb"], "--listen", "127.0.0.1:0", "--bus", "zebd:" + bus.socket, *extra]
        environment = dict(os.environ)
        if runtime:
            # The default place of the token.
            environment["XDG_RUNTIME_DIR"] = str(runtime)
            environment.pop("RUNTIME_DIRECTORY", None)
            self.tokenfile = runtime / "zeb-web.token"
        elif "--credentials" not in extra:
            words += ["--token-file", str(self.tokenfile)]
        self.process = subprocess.Popen(words, stderr=open(self.logpath, "w"), stdout=subprocess.DEVNULL,
                                        env=environment)
        found = waitfor(lambda: re.search(r"serving http://127\.0\.0\.1:(\d+)/", self.log()) or
                        self.process.poll() is not None)
        if found is True:
            found = None
        assert found, "zeb-web did not start: " + self.log()
        self.port = int(found.group(1))
        self.host = "127.0.0.1:%d" % self.port
        self.url = "http://" + self.host

    def log(self):
        return self.logpath.read_text() if self.logpath.exists() else ""

    def token(self):
        return self.tokenfile.read_text().strip()

    def request(self, method, path, body=None, headers=None, timeout=10):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        sent = {"Host": self.host}
        sent.update(headers or {})
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
            sent.setdefault("Content-Type", "application/json")
        connection.request(method, path, body=body, headers=sent)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response, data

    def json(self, path):
        response, data = self.request("GET", path)
        assert response.status == 200, data
        return json.loads(data)

    def write(self, rom, request, token=None):
        return self.request("POST", "/api/button/" + rom.replace(" ", ""), request,
                            {"Authorization": "Bearer " + (token if token is not None else self.token())})

    def buttons(self):
        bus = self.json("/api/bus")
        return [b["rom"] for port in bus["ports"] for b in port["buttons"]] if bus["available"] else []

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(15)
        return self.process.returncode


@pytest.fixture
def bus(tmp_path):
    served = Bus(tmp_path)
    yield served
    served.stop()


@pytest.fixture
def start(bus, tmp_path):
    started = []

    def starter(*extra):
        web = Web(bus, tmp_path, *extra)
        started.append(web)
        assert waitfor(lambda: len(web.buttons()) == 4), "the demo bus's four buttons did not show: " + web.log()
        return web

    yield starter
    for web in started:
        web.stop()
