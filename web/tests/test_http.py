# SPDX-License-Identifier: MIT
"""zeb-web over plain HTTP: what it serves, what it refuses, and how it holds up."""
import json
import os
import socket
import stat
import time

import pytest

from conftest import MEMORY, MEMORYID, waitfor

CLOCK = "043C1A00000000A5"
STATIC = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "static")


def seconds(text):
    import calendar
    return calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))


def error(data):
    body = json.loads(data)
    assert set(body["error"]) == {"kind", "message"}, body
    return body["error"]


def test_serves_the_pages_under_a_policy_without_inline_script(start):
    web = start()
    response, data = web.request("GET", "/")
    assert response.status == 200
    policy = response.getheader("Content-Security-Policy")
    assert "script-src 'self'" in policy and "default-src 'none'" in policy and "unsafe-inline" not in policy
    assert response.getheader("X-Content-Type-Options") == "nosniff"
    assert b'<script type="module" src="/static/app.js">' in data
    for name in os.listdir(STATIC):
        response, data = web.request("GET", "/static/" + name)
        assert response.status == 200, name
        with open(os.path.join(STATIC, name), "rb") as f:
            assert data == f.read(), name + " built in differs from web/static"
    # No file outside the front end's own, however it is named.
    for path in ("/static/../CMakeLists.txt", "/static/%2e%2e%2fmain.cpp", "/static/conftest.py", "/etc/passwd"):
        response, data = web.request("GET", path)
        assert response.status == 404, path
        assert error(data)["kind"] == "not found"


def test_the_bus_and_a_button_as_json(start):
    web = start()
    bus = web.json("/api/bus")
    assert bus["available"] and not bus["writes"]
    assert [p["adapter"] for p in bus["ports"]] == [True, False, False]
    assert [b["rom"] for b in bus["ports"][0]["buttons"]] == [
        "04 3C 1A 00 00 00 00 A5", MEMORY, "02 11 22 33 44 55 66 32", "01 A0 B1 C2 D3 E4 F5 25"]
    memory = web.json("/api/button/" + MEMORYID)
    assert memory["model"] == "64-kbit memory" and len(memory["pages"]) == 256 and memory["port"] == 1
    clock = web.json("/api/button/" + CLOCK)
    assert len(clock["pages"]) == 16 and set(clock["clock"]["bits"]) >= {"OSC", "WPR"}
    subkeys = web.json("/api/button/0211223344556632")
    assert len(subkeys["subkeys"]) == 3
    traffic = web.json("/api/traffic")
    assert traffic["operation"] == "read" and traffic["rom"] == "02 11 22 33 44 55 66 32"
    assert any(r["kind"] == "reset" and r["presence"] for r in traffic["records"])


REFUSALS = [
    # name, method, path, headers, body, status, kind
    ("no token", "POST", "/api/button/" + MEMORYID, {"Content-Type": "application/json"}, "{}", 401, "no token"),
    ("wrong token", "POST", "/api/button/" + MEMORYID, {"Authorization": "Bearer " + "0" * 64}, {"op": "page"}, 401,
     "wrong token"),
    ("wrong Host", "GET", "/api/bus", {"Host": "rebound.example:%(port)d"}, None, 421, "wrong host"),
    ("Host on another port", "GET", "/api/bus", {"Host": "127.0.0.1:1"}, None, 421, "wrong host"),
    ("foreign Origin", "POST", "/api/button/" + MEMORYID, {"Origin": "http://evil.example", "Authorization": "TOKEN"},
     {"op": "page", "page": 1, "data": "x"}, 403, "foreign origin"),
    ("foreign Origin on a read", "GET", "/api/bus", {"Origin": "http://evil.example"}, None, 403, "foreign origin"),
    ("own host on another port", "GET", "/api/bus", {"Origin": "http://127.0.0.1:1"}, None, 403, "foreign origin"),
    ("an opaque Origin", "GET", "/api/bus", {"Origin": "null"}, None, 403, "foreign origin"),
    ("cross-site fetch", "GET", "/api/bus", {"Sec-Fetch-Site": "cross-site"}, None, 403, "foreign origin"),
    ("oversized body", "POST", "/api/button/" + MEMORYID, {"Authorization": "TOKEN", "Content-Type": "application/json"},
     "[" + "0," * 20000 + "0]", 413, "too large"),
    ("oversized header", "GET", "/api/bus", {"X-Filler": "x" * 9000}, None, 400, "bad request"),
    ("bad ROM", "POST", "/api/button/0C01ZZ", {"Authorization": "TOKEN"}, {"op": "page", "page": 1, "data": "x"}, 400,
     "badargument"),
    ("bad ROM on a read", "GET", "/api/button/0C01ZZ", {}, None, 400, "badargument"),
    ("button not on the bus", "POST", "/api/button/0C01000000000099", {"Authorization": "TOKEN"},
     {"op": "page", "page": 1, "data": "x"}, 404, "not found"),
    ("form post", "POST", "/api/button/" + MEMORYID, {"Authorization": "TOKEN",
     "Content-Type": "application/x-www-form-urlencoded"}, "op=page", 415, "not json"),
    ("body not JSON", "POST", "/api/button/" + MEMORYID, {"Authorization": "TOKEN", "Content-Type": "application/json"},
     "{op:", 400, "not json"),
    ("unknown write", "POST", "/api/button/" + MEMORYID, {"Authorization": "TOKEN"}, {"op": "erase"}, 400, "badargument"),
    ("page past the end", "POST", "/api/button/" + MEMORYID, {"Authorization": "TOKEN"},
     {"op": "page", "page": 256, "data": "x"}, 400, "badargument"),
    ("clock of a memory button", "POST", "/api/button/" + MEMORYID, {"Authorization": "TOKEN"}, {"op": "clock"}, 400,
     "wrongfamily"),
    ("a write as GET's method", "PUT", "/api/button/" + MEMORYID, {"Authorization": "TOKEN"}, {}, 404, "not found"),
]


@pytest.mark.parametrize("name,method,path,headers,body,status,kind", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals(start, bus, name, method, path, headers, body, status, kind):
    web = start("--writes")
    before = bus.document()
    sent = {key: value.replace("TOKEN", "Bearer " + web.token()) % {"port": web.port} for key, value in headers.items()}
    response, data = web.request(method, path, body, sent)
    assert response.status == status, data
    assert response.getheader("Content-Type") == "application/json"
    assert response.getheader("Content-Security-Policy")
    assert error(data)["kind"] == kind, data
    assert bus.document() == before, "a refused request changed the bus"


def test_the_page_s_own_origin_is_taken_directly_and_through_an_https_proxy(start, bus):
    web = start("--writes")
    for scheme in ("http", "https"):
        response, data = web.request("POST", "/api/button/" + MEMORYID, {"op": "page", "page": 1, "data": scheme},
                                     {"Authorization": "Bearer " + web.token(), "Origin": scheme + "://" + web.host})
        assert response.status == 200, data


def test_a_write_while_read_only_is_refused(start, bus):
    web = start()
    response, data = web.request("POST", "/api/button/" + MEMORYID, {"op": "page", "page": 1, "data": "x"},
                                 {"Authorization": "Bearer anything"})
    assert response.status == 403 and error(data)["kind"] == "read only"
    assert not web.tokenfile.exists(), "a read-only zeb-web makes no token"


def test_a_page_write_lands_with_its_traffic_and_is_logged(start, bus):
    web = start("--writes")
    mode = stat.S_IMODE(os.stat(web.tokenfile).st_mode)
    assert mode == 0o600, oct(mode)
    response, data = web.write(MEMORY, {"op": "page", "page": 3, "data": "hello <b>"})
    assert response.status == 200, data
    assert bus.page(MEMORY, 3) == "68656C6C6F203C623E" + "00" * 23
    traffic = web.json("/api/traffic")
    assert traffic["operation"] == "page 3 write" and traffic["error"] is None
    commands = [r["code"] for r in traffic["records"] if r["kind"] == "command"]
    assert commands[:4] == ["0F", "AA", "55", "F0"], commands  # scratchpad, its check, the copy, the read-back
    written = [r for r in traffic["records"] if r["kind"] == "data"][0]["bytes"]
    assert [b["hex"] for b in written[:5]] == ["68", "65", "6C", "6C", "6F"] and written[0]["dir"] == ">"
    assert "127.0.0.1:" in web.log() and "page 3 write on " + MEMORY in web.log()
    assert web.stop() == 0
    assert not web.tokenfile.exists(), "the token made at start goes at the end"


def test_a_subkey_password_is_used_once_and_never_shown(start, bus):
    web = start("--writes")
    response, data = web.write("02 11 22 33 44 55 66 32", {"op": "subkey", "action": "write", "subkey": 1,
                                                            "password": "s3cret!!", "id": "door", "data": "inside"})
    assert response.status == 200, data
    response, data = web.write("02 11 22 33 44 55 66 32", {"op": "subkey", "action": "read", "subkey": 1,
                                                            "password": "s3cret!!"})
    assert response.status == 200, data
    assert bytes.fromhex(json.loads(data)["data"]).rstrip(b"\0") == b"inside"
    traffic = json.dumps(web.json("/api/traffic"))
    secret = "s3cret!!".encode().hex().upper()
    for spaced in (secret, " ".join(secret[i:i + 2] for i in range(0, 16, 2))):
        assert spaced not in traffic and spaced not in data.decode()
    assert "s3cret" not in web.log()


def test_a_credentials_file_must_be_private(bus, tmp_path):
    from conftest import Web
    credentials = tmp_path / "credentials"
    credentials.write_text("a-token-of-my-own-1234\n")
    credentials.chmod(0o644)
    with pytest.raises(AssertionError):
        Web(bus, tmp_path, "--writes", "--credentials", str(credentials))
    credentials.chmod(0o600)
    web = Web(bus, tmp_path, "--writes", "--credentials", str(credentials))
    try:
        assert waitfor(lambda: len(web.buttons()) == 4)
        response, _ = web.write(MEMORY, {"op": "page", "page": 2, "data": "mine"}, token="a-token-of-my-own-1234")
        assert response.status == 200
    finally:
        web.stop()


def live(web, timeout=10):
    """A live-update stream, its headers read."""
    client = socket.create_connection(("127.0.0.1", web.port), timeout=timeout)
    client.sendall(("GET /api/live HTTP/1.1\r\nHost: %s\r\nAccept: text/event-stream\r\n\r\n" % web.host).encode())
    return client


def readuntil(client, marker, limit=10.0):
    seen = b""
    end = time.monotonic() + limit
    while marker not in seen and time.monotonic() < end:
        try:
            chunk = client.recv(65536)
        except TimeoutError:
            break
        if not chunk:
            break
        seen += chunk
    return seen


@pytest.mark.parametrize("count", [100])
def test_as_many_live_clients_as_allowed_and_a_clear_refusal_past_them(start, bus, count):
    web = start()
    clients = [live(web) for _ in range(count)]
    for client in clients:
        assert b"event: bus" in readuntil(client, b"event: bus")
    refused = readuntil(live(web), b"}}")
    assert b" 503 " in refused.split(b"\r\n")[0] and b'"too many clients"' in refused
    bus.zebsim("add", "1", "0C", "010203040506")
    for client in clients:
        assert b"0C 01 02 03 04 05 06" in readuntil(client, b"0C 01 02 03 04 05 06")
    clients.pop().close()
    assert waitfor(lambda: b"event: bus" in readuntil(live(web, 1), b"event: bus", 1))


def test_a_client_that_never_reads_or_never_ends_its_request_holds_up_no_one(start, bus):
    web = start("--request-time", "1")
    stuck = socket.socket()
    stuck.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
    stuck.connect(("127.0.0.1", web.port))
    stuck.sendall(("GET /api/live HTTP/1.1\r\nHost: %s\r\n\r\n" % web.host).encode())
    half = socket.create_connection(("127.0.0.1", web.port))
    half.sendall(b"GET /api/bus HTTP/1.1\r\nHost: ")
    watching = live(web)
    readuntil(watching, b"event: bus")
    for serial in range(10):
        bus.zebsim("add", "1", "0C", "0102030405%02X" % serial)
        assert b"0C 01 02 03 04 05 %02X" % serial in readuntil(watching, b"0C 01 02 03 04 05 %02X" % serial, 5)
    assert web.json("/api/bus")["available"]
    half.settimeout(15)
    answer = b""
    while chunk := half.recv(4096):
        answer += chunk
    assert answer.startswith(b"HTTP/1.1 4"), "a request never finished is answered and dropped after --request-time"
    stuck.close()


def test_the_page_follows_zebd_going_away_and_coming_back(start, bus):
    web = start()
    watching = live(web)
    readuntil(watching, b"event: bus")
    bus.stop()
    assert waitfor(lambda: not web.json("/api/bus")["available"], 15), web.log()
    assert b'"available":false' in readuntil(watching, b'"available":false')
    response, data = web.request("GET", "/api/button/" + MEMORYID)
    assert response.status in (404, 503), data
    bus.start()
    assert waitfor(lambda: len(web.buttons()) == 4, 15), web.log()
    assert b'"available":true' in readuntil(watching, b'"available":true')
    assert "the bus is back" in web.log()


def test_the_installed_front_end_or_static_folder_is_served_over_the_built_in_one(bus, tmp_path):
    import shutil
    from conftest import BIN, Web
    prefix = tmp_path / "prefix"
    (prefix / "bin").mkdir(parents=True)
    shutil.copytree(STATIC, prefix / "share" / "zebkit" / "web")
    (prefix / "share" / "zebkit" / "web" / "index.html").write_text("<!-- installed -->")
    shutil.copy(BIN["zebweb"], prefix / "bin" / "zeb-web")
    BIN["zebweb"], built = str(prefix / "bin" / "zeb-web"), BIN["zebweb"]
    try:
        web = Web(bus, tmp_path)
        assert web.request("GET", "/")[1] == b"<!-- installed -->"
        web.stop()
        mine = tmp_path / "mine"
        shutil.copytree(STATIC, mine)
        (mine / "style.css").write_text("/* mine */")
        web = Web(bus, tmp_path, "--static", str(mine))
        assert web.request("GET", "/static/style.css")[1] == b"/* mine */"
        assert web.request("GET", "/static/zeb-web")[0].status == 404, "only the front end's files"
        web.stop()
    finally:
        BIN["zebweb"] = built


def test_the_manual_page_s_write_example_answers_what_it_shows(bus, tmp_path):
    import re
    import subprocess
    from conftest import Web
    page = open(os.path.join(os.path.dirname(STATIC), "..", "docs", "web.md")).read()
    command = re.search(r"<!-- web-write -->\n```sh\n(.*?)```", page, re.S).group(1)
    shown = re.search(r"<!-- web-write-answer -->\n```json\n(.*?)\n```", page, re.S).group(1)
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    web = Web(bus, tmp_path, "--writes", runtime=runtime)
    try:
        assert waitfor(lambda: len(web.buttons()) == 4)
        done = subprocess.run(["bash", "-c", command.replace("127.0.0.1:8080", web.host)], capture_output=True,
                              text=True, env={**os.environ, "XDG_RUNTIME_DIR": str(runtime)}, timeout=30)
        assert (done.returncode, done.stdout) == (0, shown), done.stderr
        assert bus.page(MEMORY, 3).startswith(b"hello".hex().upper())
    finally:
        web.stop()


def test_clock_writes_and_write_protection_only_when_confirmed(start, bus):
    web = start("--writes")
    response, data = web.write(CLOCK, {"op": "clock", "time": 1800000000})
    assert response.status == 200, data
    assert abs(seconds(json.loads(data)["clock"]["clock"]) - 1800000000) <= 2
    response, data = web.write(CLOCK, {"op": "clock", "time": "host"})
    assert response.status == 200 and abs(seconds(json.loads(data)["clock"]["clock"]) - time.time()) <= 5, data
    response, data = web.write(CLOCK, {"op": "registers", "clock_alarm": 1900000000, "bits": {"RTE": True}})
    assert response.status == 200, data
    registers = web.json("/api/button/" + CLOCK)["clock"]
    assert seconds(registers["clock_alarm"]) == 1900000000 and registers["bits"]["RTE"]
    assert abs(seconds(web.json("/api/button/" + CLOCK + "/clock")["clock"]) - time.time()) <= 5
    before = bus.document()
    for request in ({"op": "registers", "bits": {"WPR": True}},
                    {"op": "registers", "bits": {"WPR": True}, "confirm": "yes"},
                    {"op": "registers", "bits": {"RTF": False}},
                    {"op": "clock", "time": 2 ** 32}):
        response, data = web.write(CLOCK, request)
        assert response.status == 400 and error(data)["kind"] == "badargument", (request, data)
    after = bus.document()
    assert before == after, "a refused register write changed the button"


def test_on_a_bus_of_its_own_the_traffic_is_recorded_too(bus, tmp_path):
    import subprocess
    from conftest import BIN, Web
    own = tmp_path / "own.json"
    subprocess.run([BIN["zebsim"], "--bus", str(own), "init"], check=True, stdout=subprocess.DEVNULL)
    web = Web(bus, tmp_path, "--writes", "--bus", "sim:" + str(own))
    try:
        assert waitfor(lambda: len(web.buttons()) == 4), web.log()
        for attempt in range(3):
            response, data = web.write(MEMORY, {"op": "page", "page": 5, "data": "own %d" % attempt})
            assert response.status == 200, data
            traffic = web.json("/api/traffic")
            texts = [r["text"] for r in traffic["records"]]
            assert texts[0] == "port 378h (LPT1)" and texts[-1].startswith("adapter close"), texts
            commands = [r["code"] for r in traffic["records"] if r["kind"] == "command"]
            assert commands[:4] == ["0F", "AA", "55", "F0"], texts
            opened = [text for text in texts if text.startswith("adapter open")]
            assert len(opened) == 1 and texts.count("port 378h (LPT1)") == 1, "only the operation's own session"
        assert len(web.buttons()) == 4
    finally:
        web.stop()
