# SPDX-License-Identifier: MIT
"""zeb-web's command line: what it refuses before it opens anything."""
import os
import subprocess

import pytest

ZEBWEB = os.environ["ZEB_WEB_BINARY"]


def run(*words):
    return subprocess.run([ZEBWEB, *words], capture_output=True, text=True, timeout=20)


def test_help_and_version():
    assert "--listen ADDR:PORT" in run("--help").stdout
    assert run("--version").stdout.startswith("zeb-web ")


@pytest.mark.parametrize("words,message", [
    (["--listen", "localhost:8080"], "not an IP address"),
    (["--listen", "127.0.0.1"], "give ADDRESS:PORT"),
    (["--listen", "127.0.0.1:70000"], "from 0 to 65535"),
    (["--listen", "[::1:8080"], "give [ADDRESS]:PORT"),
    (["--max-clients", "0"], "max-clients must be from 1"),
    (["--max-body", "lots"], "whole number"),
    (["--host", "evil.example/x"], "may hold only"),
    (["--writes=yes"], "takes no value"),
    (["--token-file", "a", "--credentials", "b"], "choose one"),
    (["--frobnicate"], "unknown option --frobnicate"),
    (["--bus", "floppy"], "floppy"),
    (["--config", "/nonexistent/zeb-web.conf"], "cannot read"),
    (["--writes", "--credentials", "/nonexistent/token"], "credentials file /nonexistent/token"),
])
def test_refused_settings(words, message):
    result = run(*words)
    assert result.returncode == 2, result.stderr
    assert result.stderr.startswith("zeb-web: ") and message in result.stderr, result.stderr


def test_a_config_file(tmp_path):
    config = tmp_path / "zeb-web.conf"
    config.write_text("# a comment\nlisten = 127.0.0.1:0\nmax-clients = lots\n")
    result = run("--config", str(config))
    assert result.returncode == 2 and "line 3: max-clients must be a whole number" in result.stderr, result.stderr


def test_a_listening_port_in_use_is_refused(tmp_path):
    import socket
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    result = run("--listen", "127.0.0.1:%d" % taken.getsockname()[1], "--bus", "sim:" + str(tmp_path / "bus.json"))
    assert result.returncode == 2 and "cannot listen on 127.0.0.1 port" in result.stderr, result.stderr
