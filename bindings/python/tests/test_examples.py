# SPDX-License-Identifier: MIT
"""The Python example of docs/python.md and the examples, run as users run them, on a demo bus."""

import os
import pathlib
import re
import subprocess
import sys

import zebkit
from conftest import SOURCE, SUBKEY, makedemo, pageexample, run

EXAMPLES = SOURCE / "bindings" / "python" / "examples"


def python(script, *arguments, cwd, busfile, stdin=""):
    return subprocess.run([sys.executable, str(script), *arguments], cwd=cwd, capture_output=True, text=True,
                          input=stdin, check=False,
                          env={**os.environ, "ZEB_BUS": f"sim:{busfile}",
                               "PYTHONPATH": str(pathlib.Path(zebkit.__file__).parents[1])})


def test_the_page_example_prints_what_the_page_shows(tmp_path):
    example, shown = pageexample()
    (tmp_path / "example.py").write_text(example)
    done = python("example.py", cwd=tmp_path, busfile=tmp_path / "bus.json")
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == shown


def test_memcopy_copies_the_clock_pages_into_the_memory(tmp_path):
    done = python(EXAMPLES / "memcopy.py", "04", "0C", cwd=tmp_path, busfile=tmp_path / "bus.json")
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == "16 pages copied from 04 3C 1A 00 00 00 00 A5 to 0C 01 00 00 00 00 00 32 and read back\n"
    assert "|Hello from zebki|" in run("zeb", "read", "0C", "0", busfile=tmp_path / "bus.json")
    refused = python(EXAMPLES / "memcopy.py", "04", "02", cwd=tmp_path, busfile=tmp_path / "bus.json")
    assert refused.returncode == 1 and "KT5102, which has no memory pages" in refused.stderr


def test_clocklog_logs_each_clock(tmp_path):
    done = python(EXAMPLES / "clocklog.py", "--count", "2", "--interval", "0", cwd=tmp_path,
                  busfile=tmp_path / "bus.json")
    assert (done.returncode, done.stderr) == (0, "")
    line = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  04 3C 1A 00 00 00 00 A5  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  [+-]\d+ s\n"
    assert re.fullmatch(line * 2, done.stdout), done.stdout


def test_accesscheck_lets_in_the_button_with_the_token_only(tmp_path):
    busfile = makedemo(tmp_path / "bus.json")
    token = tmp_path / "token"
    token.write_bytes(b"open sesame, door 3")
    with zebkit.Bus.open(f"sim:{busfile}") as bus, bus.session(1) as session:
        zebkit.SubkeyButton(session, SUBKEY).writesubkey(0, "alice", "sesame", token.read_bytes())
    for password, verdict in (("sesame", "granted  alice"), ("guess", "refused  wrong token")):
        done = python(EXAMPLES / "accesscheck.py", str(token), "--once", cwd=tmp_path, busfile=busfile,
                      stdin=password + "\n")
        assert (done.returncode, done.stderr) == (0, "")
        assert re.fullmatch(rf"\d{{4}}-\d\d-\d\d \d\d:\d\d:\d\d  {SUBKEY}  {verdict}\n", done.stdout), done.stdout
