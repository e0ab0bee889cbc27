# SPDX-License-Identifier: MIT
"""The module on a bus that zebd serves: a write whose save failed, a server gone."""

import json
import pathlib
import resource
import signal
import socket
import subprocess
import time

import pytest

import zebkit
from conftest import MEMORY, makedemo, program


def serve(folder, busfile, smallfiles=False):
    """zebd on a socket of its own; with `smallfiles`, saves cannot grow a file past 1 KiB."""
    path = str(folder / "zebd.sock")

    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))

    process = subprocess.Popen([program("zebd"), "--foreground", "--socket", path, "--bus", f"sim:{busfile}"],
                               stderr=subprocess.DEVNULL, preexec_fn=limit if smallfiles else None)
    end = time.monotonic() + 20
    while True:
        try:
            probe = socket.socket(socket.AF_UNIX)
            probe.connect(path)
            probe.close()
            return process, path
        except OSError:
            assert time.monotonic() < end and process.poll() is None, "zebd did not listen"
            time.sleep(0.05)


def test_a_write_whose_save_failed_raises_save_error(tmp_path):
    busfile = makedemo(tmp_path / "bus.json")
    document = json.loads(pathlib.Path(busfile).read_text())
    document["note"] = "x" * 2000  # kept as it is, and too long to save
    pathlib.Path(busfile).write_text(json.dumps(document, indent=2))
    process, path = serve(tmp_path, busfile, smallfiles=True)
    try:
        with zebkit.Bus.open(f"zebd:{path}") as bus, bus.session(1) as session:
            with pytest.raises(zebkit.SaveError) as raised:
                zebkit.MemoryButton(session, MEMORY).writepage(5, b"\x11" * 32)
            assert raised.value.kind == "savefailed"
            assert "the button holds the data" in str(raised.value)
    finally:
        process.terminate()
        process.wait(10)


def test_a_server_gone_is_the_bus_unavailable(tmp_path):
    busfile = makedemo(tmp_path / "bus.json")
    process, path = serve(tmp_path, busfile)
    with zebkit.Bus.open(f"zebd:{path}") as bus:
        process.kill()
        process.wait(10)
        with pytest.raises(zebkit.BusUnavailableError) as raised:
            bus.survey()
        assert raised.value.kind == "busunavailable"
        assert f"zebd on {path} went away" in str(raised.value)
