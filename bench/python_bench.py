#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python module's survey and page read against the C++ API's, in one run.

    PYTHONPATH=build/python python3 bench/python_bench.py build/bin/api_bench

Both work on one demo bus file (the simulated bus runs in virtual time, so a call costs the
same processor work either way); what Python takes beyond C++ is the binding's cost per call.
"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import timeit

import zebkit

MEMORY = zebkit.Rom("0C 01 00 00 00 00 00")


def fastest(call, seconds=0.3):
    """The fastest of ten rounds, in microseconds per call: the least disturbed by a busy machine."""
    calls = max(1, int(seconds / max(timeit.timeit(call, number=3) / 3, 1e-7)))
    return min(timeit.repeat(call, number=calls, repeat=10)) / calls * 1e6


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as folder:
        busfile = pathlib.Path(folder) / "bus.json"
        timings = {}
        with zebkit.Bus.open(f"sim:{busfile}") as bus:
            timings["ApiSurvey"] = fastest(bus.survey)
            with bus.session(1) as session:
                memory = zebkit.MemoryButton(session, MEMORY)
                timings["ApiReadPage"] = fastest(lambda: memory.readpage(7))
                timings["ApiAdapter"] = fastest(lambda: session.adapter)
        done = subprocess.run([sys.argv[1], "--benchmark_format=json", "--benchmark_repetitions=10",
                               "--benchmark_min_time=0.3"], capture_output=True, text=True,
                              env={**os.environ, "ZEBKIT_BENCH_BUS": str(busfile)}, check=True)
    cxx = {}
    for entry in json.loads(done.stdout)["benchmarks"]:
        if entry.get("run_type") == "iteration":
            cxx[entry["run_name"]] = min(cxx.get(entry["run_name"], float("inf")), entry["real_time"])
    print(f"{'call':<12} {'C++ µs':>10} {'Python µs':>10} {'ratio':>7} {'binding µs/call':>16}")
    for name, python in timings.items():
        native = cxx[name]
        print(f"{name:<12} {native:10.2f} {python:10.2f} {python / native:7.3f} {python - native:16.2f}")


if __name__ == "__main__":
    main()
