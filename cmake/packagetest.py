#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Debian's packages as dpkg-buildpackage makes them from a copy of the tree: what each holds,
that the services are enabled on install, restarted on upgrade and stopped on removal, the
settings are conffiles, lintian --pedantic has nothing to say, and the packaged Python module
works.

    packagetest.py SOURCE SCRATCH DEBVERSION LIBDIR INCLUDEDIR JOBS"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

PROGRAMS = ["busprobe", "Clockset", "Vaultset", "clockview", "zeb", "zebsim"]
HOLDS = {
    "zebkit": [f"usr/bin/{p}" for p in PROGRAMS] + [f"usr/share/man/man1/{p}.1.gz" for p in PROGRAMS]
    + ["usr/share/bash-completion/completions/zebsim", "usr/share/doc/zebkit/copyright",
       "usr/share/doc/zebkit/changelog.Debian.gz"],
    "zebkit-daemon": ["usr/sbin/zebd", "usr/bin/zeb-mqtt", "usr/bin/zeb-web", "usr/share/man/man8/zebd.8.gz",
                      "usr/share/man/man1/zeb-mqtt.1.gz", "usr/share/man/man1/zeb-web.1.gz",
                      "lib/systemd/system/zebd.service", "lib/systemd/system/zebd.socket",
                      "lib/systemd/system/zeb-mqtt.service", "lib/systemd/system/zeb-web.service",
                      "usr/lib/sysusers.d/zebkit-daemon.conf", "etc/zebkit/zebd.conf", "etc/zebkit/zeb-mqtt.conf",
                      "usr/share/doc/zebkit-daemon/install.md", "usr/share/zebkit/web/index.html"],
    "libzebkit0": ["usr/{LIBDIR}/libzebkit.so.0",
                   "usr/share/doc/libzebkit0/copyright", "usr/share/doc/libzebkit0/changelog.Debian.gz"],
    "zebkit-dev": ["usr/{INCLUDEDIR}/zebkit/buslink.h", "usr/{INCLUDEDIR}/zebkit/openbus.h",
                   "usr/{INCLUDEDIR}/zebkit/zebkit.h", "usr/{INCLUDEDIR}/zebkit/version.h",
                   "usr/{INCLUDEDIR}/zebkit/buslink/port.h", "usr/{LIBDIR}/libzebkit.so",
                   "usr/{LIBDIR}/pkgconfig/zebkit.pc", "usr/{LIBDIR}/cmake/zebkit/zebkitConfig.cmake",
                   "usr/share/doc/zebkit-dev/examples/readbus/readbus.cpp", "usr/share/doc/zebkit-dev/html/index.html"],
    "python3-zebkit": ["usr/lib/python3/dist-packages/zebkit/__init__.py",
                       "usr/lib/python3/dist-packages/zebkit/__init__.pyi",
                       "usr/lib/python3/dist-packages/zebkit/py.typed"],
}
KEEPSOUT = {"zebkit": ["usr/include", "usr/sbin", "lib/systemd"], "zebkit-daemon": ["usr/include"],
            "libzebkit0": ["usr/bin", "usr/include", "usr/share/man"],
            "zebkit-dev": ["usr/bin", "usr/sbin"], "python3-zebkit": ["usr/bin", "usr/include"]}


def run(*command, **options):
    done = subprocess.run(command, capture_output=True, text=True, **options)
    if done.returncode != 0:
        sys.exit(f"{command} failed ({done.returncode}):\n{done.stdout[-6000:]}\n{done.stderr[-6000:]}")
    return done.stdout


def main(source, scratch, debversion, libdir, includedir, jobs):
    shutil.rmtree(scratch, ignore_errors=True)
    tree = scratch / "zebkit"
    shutil.copytree(source, tree, symlinks=True,
                    ignore=shutil.ignore_patterns(".git", "build*", "__pycache__", "*.egg-info", ".pybuild", "dist"))
    # As a Debian build machine has it: Debian's tools first on PATH.
    env = {**os.environ, "DEB_BUILD_OPTIONS": f"parallel={jobs} noddebs", "PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}
    env.pop("PYTHONPATH", None)
    run("dpkg-buildpackage", "-b", "-us", "-uc", cwd=tree, env=env)
    architecture = run("dpkg", "--print-architecture").strip()
    faults, debs = [], []
    for package, holds in HOLDS.items():
        deb = scratch / f"{package}_{debversion}_{architecture}.deb"
        if not deb.exists():
            faults.append(f"no {deb.name}; made: {sorted(p.name for p in scratch.glob('*.deb'))}")
            continue
        debs.append(str(deb))
        contents = {re.sub(r" -> .*$", "", re.sub(r"^.* \./", "", line)).rstrip("/")
                    for line in run("dpkg-deb", "--contents", str(deb)).splitlines()}
        for path in holds:
            path = path.format(LIBDIR=libdir, INCLUDEDIR=includedir)
            if path not in contents:
                faults.append(f"{package} lacks {path}")
        for folder in KEEPSOUT[package]:
            if any(path.startswith(folder + "/") for path in contents):
                faults.append(f"{package} holds {folder}/")
        if package == "python3-zebkit" and not any(re.search(r"/_zebkit\.cpython-3\d+-[a-z0-9_]+-linux-gnu\.so$", p)
                                                   for p in contents):
            faults.append("python3-zebkit holds no built module")
    daemon = scratch / f"zebkit-daemon_{debversion}_{architecture}.deb"
    if daemon.exists():
        control = scratch / "control"
        run("dpkg-deb", "--control", str(daemon), str(control))
        conffiles = (control / "conffiles").read_text() if (control / "conffiles").exists() else ""
        for conffile in ("/etc/zebkit/zebd.conf", "/etc/zebkit/zeb-mqtt.conf"):
            if conffile not in conffiles.split():
                faults.append(f"{conffile} is not a conffile: {conffiles!r}")
        scripts = {name: (control / name).read_text() if (control / name).exists() else ""
                   for name in ("postinst", "prerm", "postrm")}
        for unit in ("zebd.socket", "zebd.service", "zeb-mqtt.service", "zeb-web.service"):
            if not re.search(rf"deb-systemd-helper[^\n]* enable [^\n]*{re.escape(unit)}", scripts["postinst"]) and \
               not re.search(rf"deb-systemd-helper (--quiet )?was-enabled[^\n]*{re.escape(unit)}", scripts["postinst"]):
                faults.append(f"{unit} is not enabled on install")
            if "_dh_action=restart" not in scripts["postinst"] or \
               not re.search(rf"deb-systemd-invoke \$_dh_action [^\n]*{re.escape(unit)}", scripts["postinst"]):
                faults.append(f"{unit} is not restarted on upgrade")
            if not re.search(rf"deb-systemd-invoke stop [^\n]*{re.escape(unit)}", scripts["prerm"] + scripts["postrm"]):
                faults.append(f"{unit} is not stopped on removal")
        if "systemd-sysusers" not in scripts["postinst"]:
            faults.append("zebkit-daemon's postinst makes no group through sysusers.d")
    # No error, warning, information or pedantic tag that is not explained by an override.
    if shutil.which("lintian"):
        done = subprocess.run(["lintian", "--fail-on", "error,warning,info,pedantic", "--display-info", "--pedantic",
                               "--tag-display-limit", "0", *debs], capture_output=True, text=True)
        if done.returncode != 0 or done.stdout.strip():
            faults.append(f"lintian ({done.returncode}):\n{done.stdout}{done.stderr}")
    else:
        faults.append("no lintian: tools/setup --test installs it")
    # The packaged module, imported by Debian's Python from where the package puts it.
    module = scratch / f"python3-zebkit_{debversion}_{architecture}.deb"
    if module.exists():
        run("dpkg-deb", "-x", str(module), str(scratch / "root"))
        said = run("/usr/bin/python3", "-c", "import zebkit; print(zebkit.Bus.open().survey()[0])",
                   env={**env, "PYTHONPATH": str(scratch / "root/usr/lib/python3/dist-packages"),
                        "ZEB_BUS": f"sim:{scratch}/bus.json"})
        if "KT6208" not in said:
            faults.append(f"the packaged module surveyed: {said}")
    for fault in faults:
        print(fault)
    print(f"{len(HOLDS)} packages, {len(faults)} faults")
    if not faults:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if faults else 0


if __name__ == "__main__":
    source, scratch, debversion, libdir, includedir, jobs = sys.argv[1:7]
    sys.exit(main(pathlib.Path(source), pathlib.Path(scratch), debversion, libdir, includedir, jobs))
