# SPDX-License-Identifier: MIT
"""zeb, zebd, zeb-mqtt and this module print one JSON form for the same event and failure."""

import datetime
import json
import os
import pathlib
import select
import shutil
import socket
import struct
import subprocess
import time

import pytest

import zebkit
from conftest import CLOCK, MEMORY, OTHER, SUBKEY, makedemo, program

ABSENT = "0C 99 00 00 00 00 00"
ABSENTROM = str(zebkit.Rom(ABSENT))


def lines(path, wanted, limit=20):
    """The JSON lines of PATH once WANTED of them are there."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        found = [json.loads(line) for line in pathlib.Path(path).read_text().splitlines() if line.startswith("{")]
        if len(found) >= wanted:
            return found
        time.sleep(0.05)
    raise AssertionError(f"{path}: {pathlib.Path(path).read_text()!r}")


class Mqtt:
    """Just enough of MQTT 3.1.1 to watch a topic and publish to one, at QoS 0."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buffer = b""
        self.send(0x10, self.text("MQTT") + bytes([4, 2, 0, 60]) + self.text("vocabulary-test"))
        assert self.packet()[0] >> 4 == 2, "no CONNACK"

    @staticmethod
    def text(value):
        data = value.encode()
        return struct.pack(">H", len(data)) + data

    def send(self, kind, body):
        length, size = b"", len(body)
        while True:
            byte, size = size % 128, size // 128
            length += bytes([byte | (0x80 if size else 0)])
            if not size:
                break
        self.socket.sendall(bytes([kind]) + length + body)

    def packet(self, limit=10):
        while True:
            if len(self.buffer) >= 2:
                size, shift, at = 0, 0, 1
                while at < len(self.buffer):
                    size |= (self.buffer[at] & 0x7F) << shift
                    shift += 7
                    at += 1
                    if not self.buffer[at - 1] & 0x80:
                        if len(self.buffer) >= at + size:
                            kind, body = self.buffer[0], self.buffer[at:at + size]
                            self.buffer = self.buffer[at + size:]
                            return kind, body
                        break
            ready, _, _ = select.select([self.socket], [], [], limit)
            assert ready, "the broker sent nothing in time"
            chunk = self.socket.recv(65536)
            assert chunk, "the broker went away"
            self.buffer += chunk

    def subscribe(self, topic):
        self.send(0x82, struct.pack(">H", 1) + self.text(topic) + b"\0")
        while self.packet()[0] >> 4 != 9:
            pass

    def publish(self, topic, payload):
        self.send(0x30, self.text(topic) + payload.encode())

    def messages(self, topic, wanted, limit=20):
        """The payloads on TOPIC (retained or not) until WANTED of them came."""
        found, end = [], time.monotonic() + limit
        while len(found) < wanted:
            kind, body = self.packet(max(0.1, end - time.monotonic()))
            if kind >> 4 != 3:
                continue
            size = struct.unpack(">H", body[:2])[0]
            at = 2 + size + (2 if kind & 0x06 else 0)
            if body[2:2 + size].decode() == topic:
                found.append(json.loads(body[at:]))
        return found


class Zebd:
    """zebd serving a bus file, and one connection to it."""

    def __init__(self, folder, busfile):
        self.path = str(folder / "zebd.sock")
        self.log = open(folder / "zebd.log", "w")
        self.process = subprocess.Popen([program("zebd"), "--foreground", "--socket", self.path, "--bus",
                                         f"sim:{busfile}"], stderr=self.log)
        end = time.monotonic() + 20
        while True:
            try:
                self.socket = socket.socket(socket.AF_UNIX)
                self.socket.connect(self.path)
                break
            except OSError:
                assert time.monotonic() < end and self.process.poll() is None, "zebd did not listen"
                time.sleep(0.05)
        self.reader = self.socket.makefile()
        self.greeting = json.loads(self.reader.readline())

    def call(self, request):
        self.socket.sendall((json.dumps(request) + "\n").encode())
        while True:
            message = json.loads(self.reader.readline())
            if "event" not in message:
                return message

    def events(self, wanted):
        return [json.loads(self.reader.readline()) for _ in range(wanted)]

    def stop(self):
        self.socket.close()
        self.process.terminate()
        self.process.wait(10)
        self.log.close()


@pytest.fixture
def served(tmp_path):
    server = Zebd(tmp_path, makedemo(tmp_path / "bus.json"))
    yield server
    server.stop()


@pytest.fixture
def broker(tmp_path):
    if shutil.which("mosquitto") is None:
        pytest.skip("no mosquitto to run the broker")
    with socket.socket() as free:
        free.bind(("127.0.0.1", 0))
        port = free.getsockname()[1]
    config = tmp_path / "mosquitto.conf"
    config.write_text(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest none\n")
    process = subprocess.Popen(["mosquitto", "-c", str(config)])
    end = time.monotonic() + 10
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            assert time.monotonic() < end, "mosquitto did not come up"
            time.sleep(0.05)
    yield port
    process.terminate()
    process.wait(10)


def timeless(event):
    """The event without its time, which each face stamps when it saw it; the time's form checked."""
    stamp = datetime.datetime.strptime(event["time"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
    assert abs((datetime.datetime.now(datetime.timezone.utc) - stamp).total_seconds()) < 120, event
    return {key: value for key, value in event.items() if key != "time"}


def test_the_four_faces_print_one_event_and_one_failure(tmp_path, served, broker):
    bus = f"zebd:{served.path}"
    environment = {**os.environ, "ZEB_BUS": bus}
    demo = [CLOCK, MEMORY, SUBKEY, OTHER]
    expected = [{"event": "arrived", "port": 1, "rom": str(rom), "model": model}
                for rom, model in zip(demo, ["KT6208", "64-kbit memory", "KT5102", None])]

    assert served.call({"op": "subscribe"})["ok"]
    fromzebd = served.events(len(demo))

    watching = tmp_path / "watch.jsonl"
    with open(watching, "w") as out:
        watch = subprocess.Popen([program("zeb"), "watch", "--json"], stdout=out, env=environment)
    mqtt = Mqtt(broker)
    mqtt.subscribe("zebkit/faces/#")
    bridge = subprocess.Popen([program("zeb-mqtt"), "--bus", bus, "--url", f"mqtt://127.0.0.1:{broker}",
                               "--node", "faces", "--commands"], stderr=subprocess.DEVNULL)
    try:
        fromzeb = lines(watching, len(demo))[:len(demo)]
        frommqtt = mqtt.messages("zebkit/faces/event", len(demo))
        with zebkit.Bus.open(bus) as opened, opened.watch(1) as watcher:
            frompython = [json.loads(event.json()) for _, event in zip(demo, watcher)]

        for face, events in [("zebd", fromzebd), ("zeb", fromzeb), ("zeb-mqtt", frommqtt), ("Python", frompython)]:
            assert sorted(map(timeless, events), key=lambda e: e["rom"]) == sorted(expected, key=lambda e: e["rom"]), face

        # The same failure: a button that is not on the bus.
        failures = {}
        failed = subprocess.run([program("zeb"), "--json", "read", ABSENT, "0"], capture_output=True, text=True,
                                env=environment, check=False)
        assert failed.returncode == 5, failed.stderr
        failures["zeb"] = json.loads(failed.stderr)
        assert failures["zeb"].pop("status") == 5
        reply = served.call({"op": "read", "rom": ABSENTROM.replace(" ", ""), "page": 0, "id": 1})
        assert reply["ok"] is False and set(reply) == {"id", "ok", "error"}
        failures["zebd"] = reply["error"]
        mqtt.publish("zebkit/faces/command", json.dumps({"id": 2, "op": "writepage", "rom": ABSENTROM, "page": 0,
                                                         "data": "00" * 32}))
        answer = mqtt.messages("zebkit/faces/reply", 1)[0]
        assert answer["ok"] is False
        failures["zeb-mqtt"] = answer["error"]
        with zebkit.Bus.open(bus) as opened, pytest.raises(zebkit.NotFoundError) as raised:
            opened.locate(zebkit.Rom(ABSENT))
        failures["Python"] = json.loads(raised.value.json())
        for face, failure in failures.items():
            assert failure == failures["zebd"], face
        assert failures["zebd"]["kind"] == "notfound"
    finally:
        watch.terminate()
        watch.wait(10)
        bridge.terminate()
        bridge.wait(10)


def test_every_error_kind_is_the_api_name():
    kinds = {zebkit.BusUnavailableError: "busunavailable", zebkit.NoAdapterError: "noadapter",
             zebkit.NotFoundError: "notfound", zebkit.StoppedAnsweringError: "stoppedanswering",
             zebkit.ReadbackDiffersError: "readbackdiffers", zebkit.WrongFamilyError: "wrongfamily",
             zebkit.BadArgumentError: "badargument", zebkit.ClosedError: "ended", zebkit.SaveError: "savefailed"}
    for error, kind in kinds.items():
        assert error.kind == kind
    with pytest.raises(zebkit.BadArgumentError) as raised:
        zebkit.Rom("0x04")
    assert json.loads(raised.value.json()) == {"kind": "badargument", "message": str(raised.value)}
    assert json.loads(OTHER.json()) == {"rom": str(OTHER), "family": "01", "model": None,
                                        "serial": "A0 B1 C2 D3 E4 F5", "check": "25", "check_valid": True}
