# SPDX-License-Identifier: MIT
"""The module as users get it: pip from a checkout and a wheel in a fresh virtual environment,
and in a venv of a Python that is not Debian's (python3-zebkit is checked with the other
Debian packages). Each builds the extension, so each takes a minute."""

import os
import pathlib
import re
import shutil
import subprocess
import venv

import pytest

pytestmark = pytest.mark.long

from conftest import SOURCE, pageexample

JOBS = os.environ.get("ZEBKIT_JOBS", "6")


def checkout(into):
    """The tree as a fresh clone has it: no build folders, nothing a build left."""
    leftovers = shutil.ignore_patterns(".git", "build*", "__pycache__", "*.egg-info", ".pybuild", "dist")
    shutil.copytree(SOURCE, into, ignore=leftovers, symlinks=True)
    return into


def run(*command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    assert done.returncode == 0, f"{command}:\n{done.stdout[-4000:]}\n{done.stderr[-4000:]}"
    return done.stdout


def runexample(python, folder, **environment):
    """The example of docs/python.md in an empty folder of its own, with a bus file of its own."""
    folder.mkdir()
    (folder / "example.py").write_text(pageexample()[0])
    env = {**os.environ, "ZEB_BUS": f"sim:{folder}/bus.json"}
    env.pop("PYTHONPATH", None)
    env.update(environment)
    return run(str(python), "example.py", cwd=folder, env=env)


def test_pip_installs_from_a_checkout_and_the_wheel_into_a_fresh_environment(tmp_path):
    tree = checkout(tmp_path / "zebkit")
    env = {**os.environ, "CMAKE_BUILD_PARALLEL_LEVEL": JOBS, "PIP_NO_INDEX": "1", "PIP_NO_CACHE_DIR": "1"}
    env.pop("PYTHONPATH", None)
    # pip install . with Debian's setuptools and pybind11: no network, so no build isolation.
    venv.EnvBuilder(with_pip=True, system_site_packages=True).create(tmp_path / "checkout")
    checkoutpython = tmp_path / "checkout" / "bin" / "python"
    run(str(checkoutpython), "-m", "pip", "install", "--no-build-isolation", ".", cwd=tree, env=env)
    assert "KT6208" in runexample(checkoutpython, tmp_path / "run1")

    # The sdist carries what its build needs: its wheel, in an environment with nothing else.
    run("/usr/bin/python3", "-m", "build", "--no-isolation", "--outdir", str(tmp_path / "dist"), cwd=tree, env=env)
    wheels = list((tmp_path / "dist").glob("zebkit-*-linux_x86_64.whl")) or list((tmp_path / "dist").glob("*.whl"))
    assert len(wheels) == 1 and list((tmp_path / "dist").glob("zebkit-*.tar.gz"))
    venv.EnvBuilder(with_pip=True).create(tmp_path / "fresh")
    freshpython = tmp_path / "fresh" / "bin" / "python"
    run(str(freshpython), "-m", "pip", "install", str(wheels[0]), env=env)
    assert "KT6208" in runexample(freshpython, tmp_path / "run2")
    listed = run(str(freshpython), "-m", "pip", "show", "-f", "zebkit", env=env)
    assert "zebkit/__init__.pyi" in listed and "zebkit/py.typed" in listed


def otherpython():
    """A Python 3 that is not Debian's: ZEBKIT_OTHER_PYTHON, or the first python3 on PATH
    outside /usr/bin (pyenv's, a self-built one)."""
    named = os.environ.get("ZEBKIT_OTHER_PYTHON")
    if named:
        return named
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        found = shutil.which("python3", path=folder)
        if found and not os.path.realpath(found).startswith(("/usr/bin/", "/bin/")):
            return found
    return None


def offlinelines():
    """The manual's offline venv route, as docs/python.md shows it."""
    found = re.search(r"<!-- venv-offline -->\n((?:    .*\n)+)", (SOURCE / "docs/python.md").read_text())
    assert found, "docs/python.md shows no offline venv route"
    return [line.strip() for line in found.group(1).splitlines()]


def test_a_venv_of_another_python_builds_it_offline(tmp_path):
    """The manual's lines, with another Python than Debian's for python3."""
    python = otherpython()
    if python is None:
        pytest.skip("no Python 3 but Debian's on PATH; ZEBKIT_OTHER_PYTHON names one")
    tree = checkout(tmp_path / "zebkit")
    env = {**os.environ, "CMAKE_BUILD_PARALLEL_LEVEL": JOBS, "PIP_NO_CACHE_DIR": "1"}
    env.pop("PYTHONPATH", None)
    venvfolder = tmp_path / "venv"
    for line in offlinelines():
        if line.startswith("sudo apt install "):
            for package in line.split()[3:]:
                run("dpkg-query", "-W", package)
            continue
        line = line.replace("~/zebkit-venv", str(venvfolder))
        if line.startswith("python3 "):
            line = f"'{python}' " + line[len("python3 "):]
        run("sh", "-c", line, cwd=tree, env=env)
    venvpython = venvfolder / "bin" / "python"
    assert "KT6208" in runexample(venvpython, tmp_path / "run")
    prefix = run(str(venvpython), "-c", "import sys; print(sys.base_prefix)").strip()
    assert not prefix.startswith("/usr"), f"{python} is Debian's ({prefix})"
