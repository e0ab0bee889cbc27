# SPDX-License-Identifier: MIT
"""Bus files of each test's own: the demo bus, or the demo bus with faults."""

import json
import os
import pathlib
import re
import subprocess

import pytest

import zebkit

CLOCK = zebkit.Rom("04 3C 1A 00 00 00 00 A5")
MEMORY = zebkit.Rom("0C 01 00 00 00 00 00 32")
SUBKEY = zebkit.Rom("02 11 22 33 44 55 66 32")
OTHER = zebkit.Rom("01 A0 B1 C2 D3 E4 F5 25")

SOURCE = pathlib.Path(__file__).resolve().parents[3]


def pageexample():
    """The first Python example of docs/python.md and the output it shows, as they stand there."""
    found = re.search(r"```python\n(.*?)```.*?```\n(.*?)```", (SOURCE / "docs" / "python.md").read_text(), re.S)
    assert found, "docs/python.md has no Python example"
    return found.group(1), found.group(2)


def makedemo(path):
    """The demo bus in PATH, as the programs create it."""
    zebkit.Bus.open(f"sim:{path}").close()
    return path


def addfaults(path, rom, **faults):
    """Faults on the device with ROM, in the bus file's own words (leave_after=N, ...)."""
    document = json.loads(pathlib.Path(path).read_text())
    for port in document["ports"]:
        for device in port.get("devices", []):
            if zebkit.Rom(device["rom"]).serial == rom.serial and zebkit.Rom(device["rom"]).family == rom.family:
                device.setdefault("faults", {}).update(faults)
                pathlib.Path(path).write_text(json.dumps(document))
                return
    raise LookupError(f"no device {rom} in {path}")


@pytest.fixture
def busfile(tmp_path):
    return makedemo(tmp_path / "bus.json")


@pytest.fixture
def bus(busfile):
    with zebkit.Bus.open(f"sim:{busfile}") as opened:
        yield opened


def program(name):
    """A program of the build, for comparing with what it prints."""
    folder = os.environ.get("ZEBKIT_BIN")
    if not folder or not (pathlib.Path(folder) / name).exists():
        pytest.skip(f"no {name} of the build (ZEBKIT_BIN)")
    return str(pathlib.Path(folder) / name)


def run(name, *arguments, busfile):
    done = subprocess.run([program(name), *arguments], capture_output=True, text=True,
                          env={**os.environ, "ZEB_BUS": f"sim:{busfile}"}, check=False)
    assert done.returncode == 0, done.stderr
    return done.stdout
