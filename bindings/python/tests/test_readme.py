# SPDX-License-Identifier: MIT
"""The README's Python example, run as it stands there, prints what the README shows."""

import os
import subprocess
import pathlib
import sys

import zebkit
from conftest import readmeexample


def test_the_readme_example_prints_what_the_readme_shows(tmp_path):
    example, shown = readmeexample()
    (tmp_path / "example.py").write_text(example)
    done = subprocess.run([sys.executable, "example.py"], cwd=tmp_path, capture_output=True, text=True,
                          env={**os.environ, "ZEB_BUS": f"sim:{tmp_path}/bus.json",
                               "PYTHONPATH": str(pathlib.Path(zebkit.__file__).parents[1])}, check=False)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == shown
