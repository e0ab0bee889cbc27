#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What `import zebkit` costs a program of its own: the fastest of twenty fresh interpreters,
as -X importtime counts it (the module and what it imports that the interpreter had not).

    python3 bench/python_import_bench.py build/python [OTHER]

OTHER, a package folder of another build, is timed in the same run for a ratio.
"""

import re
import subprocess
import sys


def importtime(folder, runs=20):
    """Microseconds, fastest of `runs`; the modules that import brought in."""
    best, modules = None, []
    for _ in range(runs):
        done = subprocess.run([sys.executable, "-X", "importtime", "-c", "import zebkit"], capture_output=True,
                              text=True, check=True, env={"PYTHONPATH": folder, "PATH": "/usr/bin:/bin"})
        lines = [line for line in done.stderr.splitlines() if line.startswith("import time:") and "|" in line]
        start = next(i for i, line in enumerate(lines) if line.rstrip().endswith("| site"))
        own = lines[start + 1:]
        total = int(own[-1].split("|")[1])
        if best is None or total < best:
            best, modules = total, [re.split(r"\|\s*", line)[-1].strip() for line in own]
    return best, modules


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    for folder in sys.argv[1:]:
        microseconds, modules = importtime(folder)
        heavy = [name for name in modules if name.split(".")[0] in ("asyncio", "concurrent", "ssl", "logging")]
        print(f"{folder}: import zebkit {microseconds / 1000:.1f} ms, {len(modules)} modules"
              f"{', among them ' + ', '.join(heavy[:4]) if heavy else ''}")


if __name__ == "__main__":
    main()
