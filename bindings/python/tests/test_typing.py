# SPDX-License-Identifier: MIT
"""The stubs against the module as built and against the project's own examples, and what
importing the module costs: mypy and its stubtest, as a user's editor and CI run them."""

import os
import pathlib
import subprocess
import sys

from conftest import SOURCE, pageexample

HERE = pathlib.Path(__file__).resolve().parent


def mypy(*arguments, cwd=None):
    # tools/setup --test installs mypy; without it this fails rather than passing unseen.
    done = subprocess.run([sys.executable, "-m", *arguments], capture_output=True, text=True, cwd=cwd,
                          env={**os.environ, "MYPYPATH": os.environ.get("PYTHONPATH", "")})
    return done.returncode, done.stdout + done.stderr


def test_stubs_describe_the_built_module():
    status, output = mypy("mypy.stubtest", "zebkit", "--allowlist", str(HERE / "stubtest-allowlist.txt"))
    assert status == 0, output


def test_examples_and_the_page_example_pass_mypy_strict(tmp_path):
    (tmp_path / "example.py").write_text(pageexample()[0])
    examples = sorted(str(path) for path in (SOURCE / "bindings/python/examples").glob("*.py"))
    status, output = mypy("mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
                          str(tmp_path / "example.py"), *examples, cwd=tmp_path)
    assert status == 0, output


def test_stubs_refuse_what_the_module_refuses(tmp_path):
    """What the module does not do, the stubs do not let through."""
    (tmp_path / "wrong.py").write_text(
        "import zebkit\n"
        "losses = zebkit.Bus.open().close()\n"
        "losses.lost = 0\n"                         # read-only at run time
        "for bit in zebkit.Bit: pass\n"             # not an enum.Enum: not iterable
        "port, rom = zebkit.Bus.open().survey()[0]\n"
        "zebkit.Bus.open().session(rom)\n")         # a Found unpacks to Port | Rom
    status, output = mypy("mypy", "--strict", "--no-incremental", "--cache-dir", os.devnull,
                          str(tmp_path / "wrong.py"), cwd=tmp_path)
    assert status == 1, output
    for line in (3, 4, 6):
        assert f"wrong.py:{line}: error" in output, output


def test_import_leaves_asyncio_until_a_stream():
    code = ("import sys, zebkit\n"
            "heavy = [name for name in ('asyncio', 'concurrent.futures', 'ssl', 'logging') if name in sys.modules]\n"
            "print(heavy)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert done.stdout == "[]\n", done.stdout
