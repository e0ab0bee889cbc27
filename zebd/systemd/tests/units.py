#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The services' units as systemd reads them, in a root of their own that holds the host's
units, the programs and their man pages: systemd-analyze verify finds nothing to say of them
or of the manual's drop-ins, the sandbox rates no worse than its bound, and the group the
socket needs comes from sysusers.d.

    units.py SOURCE BINDIR"""
import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

# Unit, where it is, the program it runs, and the bound on systemd-analyze security's rating.
UNITS = [("zebd.service", "zebd/systemd", "usr/sbin/zebd", 2.0),
         ("zebd.socket", "zebd/systemd", None, None),
         ("zeb-mqtt.service", "mqtt/systemd", "usr/bin/zeb-mqtt", 3.0)]


def analyze(root, *arguments):
    done = subprocess.run(["systemd-analyze", *arguments, f"--root={root}"], capture_output=True, text=True,
                          env={**os.environ, "MANPATH": str(root / "usr/share/man")})
    return done.returncode, done.stdout + done.stderr


def makeroot(root, source, bindir):
    units = root / "lib/systemd/system"
    units.mkdir(parents=True)
    # The units ours refer to (sockets.target, ...), without the host's links between them.
    for unit in pathlib.Path("/lib/systemd/system").iterdir():
        if unit.is_file() and not unit.is_symlink():
            shutil.copy(unit, units)
    for name, folder, program, _ in UNITS:
        shutil.copy(source / folder / name, units)
        if program:
            (root / program).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(bindir / pathlib.Path(program).name, root / program)
    for page in ("zebd.8", "zeb-mqtt.1"):
        folder = root / "usr/share/man" / f"man{page[-1]}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"{page}.gz").write_bytes(gzip.compress((source / "man" / page).read_bytes()))


def dropins(source):
    """The manual's drop-ins: (UNIT.d/NAME.conf, text)."""
    text = (source / "docs/install.md").read_text()
    return [(name, "\n".join(line[4:] for line in block.splitlines()) + "\n")
            for name, block in re.findall(r"<!-- dropin (\S+) -->\n((?:    .*\n)+)", text)]


def main(source, bindir):
    faults = []
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        makeroot(root, source, bindir)
        paths = [str(root / "lib/systemd/system" / name) for name, *_ in UNITS]
        status, said = analyze(root, "verify", *paths)
        if status != 0 or said:
            faults.append(f"systemd-analyze verify ({status}):\n{said}")
        for name, _, program, bound in UNITS:
            unit = (root / "lib/systemd/system" / name).read_text()
            for start in re.findall(r"^ExecStart=(\S*)", unit, re.M):
                if not start.startswith("/"):
                    faults.append(f"{name}: ExecStart={start} is not an absolute path")
            if bound is None:
                continue
            status, said = analyze(root, "security", "--offline=yes", str(root / "lib/systemd/system" / name))
            rating = re.search(r"Overall exposure level for \S+: ([0-9.]+)", said)
            if not rating or float(rating.group(1)) > bound:
                faults.append(f"{name}: exposure {rating.group(1) if rating else '?'} over {bound}:\n{said}")
            else:
                print(f"{name}: exposure {rating.group(1)}")
        shown = dropins(source)
        if {name for name, _ in shown} != {"zebd.service.d/parport.conf", "zebd.service.d/rawio.conf",
                                           "zeb-mqtt.service.d/credentials.conf"}:
            faults.append(f"docs/install.md shows the drop-ins {[name for name, _ in shown]}")
        for name, text in shown:
            dropin = root / "etc/systemd/system" / name
            dropin.parent.mkdir(parents=True, exist_ok=True)
            dropin.write_text(text)
            unit = name.split(".d/")[0]
            status, said = analyze(root, "verify", str(root / "lib/systemd/system" / unit))
            if status != 0 or said:
                faults.append(f"{name}: systemd-analyze verify ({status}):\n{said}")
            dropin.unlink()
        done = subprocess.run(["systemd-sysusers", f"--root={root}", "--dry-run",
                               str(source / "zebd/systemd/zebkit.sysusers")], capture_output=True, text=True)
        if done.returncode != 0 or "Creating group 'zebkit'" not in done.stdout + done.stderr:
            faults.append(f"sysusers.d makes no group zebkit ({done.returncode}):\n{done.stdout}{done.stderr}")
    for fault in faults:
        print(fault)
    print(f"{len(UNITS)} units, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])))
