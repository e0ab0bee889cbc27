#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The manual's terminal sessions, run as they stand on a fresh demo bus of their own.

    transcripts.py BIN PAGE...

A session is a fenced block whose first line starts with `$ `: each `$ COMMAND` runs in the
shell with BIN first on PATH, and the lines after it up to the next `$ ` are what it must
print. A line `…` (or one starting with `… `) stands for any lines, `^C` ends a command that
runs until interrupted; times are compared as times, not as values (the clock runs), and so
are the register page's bytes, which hold the clock. Besides, a `ZEB_TRACE=FILE COMMAND` line
in an indented block followed by a fenced block runs the command and compares FILE with it, and
a `socat - UNIX-CONNECT:SOCKET` session talks to a zebd started for it.
"""

import os
import pathlib
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

TIMES = [
    (re.compile(r"\d{4}-\d\d-\d\d[ T]\d\d:\d\d:\d\dZ?"), "<time>"),
    (re.compile(r"(?<![0-9A-Fa-f])1[6-9]\d{8}(?![0-9A-Fa-f])"), "<seconds>"),
    (re.compile(r"^(000002[01][0-9a-f]  ).*$"), r"\1<register bytes>"),
    (re.compile(r"^(elapsed timer +208h) +\d+"), r"\1 <count>"),  # it runs with the clock
]


def masked(line):
    for pattern, replacement in TIMES:
        line = pattern.sub(replacement, line)
    return line.rstrip()


def iselision(line):
    return line == "…" or line.startswith("… ")


def matches(expected, actual, prefix=False):
    """Whether the actual lines are the expected ones, where an elision takes any run of lines."""
    expected = [line if iselision(line) else masked(line) for line in expected]
    actual = [masked(line) for line in actual]
    if prefix:
        expected = expected + ["…"]
    # As a glob's star matches: back to the last elision, one line further, on a mismatch.
    e = a = 0
    star = None
    while a < len(actual):
        if e < len(expected) and iselision(expected[e]):
            star = (e, a)
            e += 1
        elif e < len(expected) and expected[e] == actual[a]:
            e += 1
            a += 1
        elif star:
            e, a = star[0] + 1, star[1] + 1
            star = (star[0], star[1] + 1)
        else:
            return False
    return all(iselision(line) for line in expected[e:])


def blocks(text):
    """Each fenced block of a page with the line it starts on and the lines just before it."""
    lines = text.split("\n")
    number = 0
    while number < len(lines):
        if lines[number].startswith("```"):
            end = lines.index("```", number + 1)
            yield number + 1, lines[number + 1:end], lines[:number]
            number = end
        number += 1


def environment(folder, bindir):
    env = dict(os.environ)
    env.update(PATH=f"{bindir}:{env.get('PATH', '/usr/bin:/bin')}", ZEB_BUS=f"sim:{folder}/bus.json",
               TZ="UTC", HOME=str(folder), XDG_STATE_HOME=str(folder / "state"),
               XDG_RUNTIME_DIR=str(folder / "run"), LC_ALL="C.UTF-8")
    env.pop("ZEB_TRACE", None)
    env.pop("ZEB_WAIT", None)
    (folder / "run").mkdir(mode=0o700)
    return env


def run(command, folder, env, until=None):
    """Runs COMMAND to its end, or, given a line count, until it has printed that many lines
    (30 s at most) and then interrupts it as ^C would."""
    if until is None:
        done = subprocess.run(["sh", "-c", command], cwd=folder, env=env, capture_output=True, text=True,
                              timeout=120)
        return done.returncode, done.stdout, done.stderr
    process = subprocess.Popen(["sh", "-c", f"exec {command}"], cwd=folder, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    printed = b""
    deadline = time.monotonic() + 30
    while printed.count(b"\n") < until and time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(process.stdout.fileno(), 65536) if ready else b""
        if not chunk:
            break
        printed += chunk
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=30)
    return 0, (printed + out).decode(), err.decode()


def session(lines, folder, env):
    """A block of `$ ` commands: the failures, as text."""
    failures = []
    commands = []
    for line in lines:
        if line.startswith("$ "):
            commands.append((line[2:], []))
        else:
            commands[-1][1].append(line)
    for command, shown in commands:
        if command.startswith("socat - UNIX-CONNECT:"):
            path = pathlib.Path(os.path.expandvars(command.removeprefix("socat - UNIX-CONNECT:")).replace(
                "$XDG_RUNTIME_DIR", env["XDG_RUNTIME_DIR"]))
            failures += served(path, shown, folder, env)
            continue
        interrupt = bool(shown) and shown[-1] == "^C"
        if interrupt:
            shown = shown[:-1]
        status, out, err = run(command, folder, env, len(shown) if interrupt else None)
        printed = out.split("\n")
        if printed and printed[-1] == "":
            printed.pop()
        if status != 0 or not matches(shown, printed, prefix=interrupt):
            failures.append(f"$ {command}\nstatus {status}, printed:\n{out}{err}\nshown:\n" + "\n".join(shown))
    return failures


def served(path, lines, folder, env):
    """A socat session with a zebd of its own on PATH (named, since root's default is another):
    lines typed (JSON with spaces) go to it, the others are its replies, compared in order."""
    path.parent.mkdir(mode=0o700, exist_ok=True)
    server = subprocess.Popen(["zebd", "--foreground", "--socket", str(path)], cwd=folder, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        for _ in range(100):
            if path.exists():
                break
            time.sleep(0.1)
        client = socket.socket(socket.AF_UNIX)
        client.settimeout(10)
        try:
            client.connect(str(path))
            received = client.makefile("r", encoding="utf-8")
            for line in lines:
                if line.startswith("{") and '": ' in line:
                    client.sendall((line + "\n").encode())
                    continue
                got = received.readline().rstrip("\n")
                if masked(got) != masked(line):
                    return [f"zebd replied\n{got}\nwhere the page shows\n{line}"]
        except OSError as error:
            return [f"zebd on {path}: {error}; {server.stderr.read() if server.poll() is not None else ''}"]
        finally:
            client.close()
        return []
    finally:
        server.send_signal(signal.SIGTERM)
        server.communicate(timeout=30)


def traced(command, file, shown, folder, env):
    status, out, err = run(command, folder, env)
    written = (folder / file).read_text().split("\n") if (folder / file).exists() else []
    if written and written[-1] == "":
        written.pop()
    if status != 0 or not matches(shown, written):
        return [f"{command}\nstatus {status}, {err}wrote:\n" + "\n".join(written) + "\nshown:\n" + "\n".join(shown)]
    return []


def main():
    bindir = pathlib.Path(sys.argv[1]).resolve()
    failures = []
    checked = 0
    for page in sys.argv[2:]:
        text = pathlib.Path(page).read_text()
        for number, lines, before in blocks(text):
            where = f"{pathlib.Path(page).name}:{number}"
            trace = None
            indented = [line for line in before[-4:] if line.startswith("    ")]
            if indented and before[-1] == "" and re.fullmatch(r"    ZEB_TRACE=(\S+) (.+)", indented[-1]):
                trace = re.fullmatch(r"    ZEB_TRACE=(\S+) (.+)", indented[-1])
            if not (lines and lines[0].startswith("$ ")) and not trace:
                continue
            if lines and lines[0].startswith("$ mosquitto"):
                continue  # a broker on the default port: the mqtt tests start one of their own
            with tempfile.TemporaryDirectory() as scratch:
                folder = pathlib.Path(scratch)
                env = environment(folder, bindir)
                subprocess.run(["zebsim", "init"], cwd=folder, env=env, check=True, capture_output=True)
                if trace:
                    found = traced(f"ZEB_TRACE={trace.group(1)} {trace.group(2)}", trace.group(1), lines, folder, env)
                else:
                    found = session(lines, folder, env)
            checked += 1
            failures += [f"{where}: {failure}" for failure in found]
    for failure in failures:
        print(failure, end="\n\n")
    print(f"{checked} sessions run, {len(failures)} not as shown")
    return 1 if failures or not checked else 0


if __name__ == "__main__":
    sys.exit(main())
