#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The man pages as a reader gets them: mandoc finds nothing to say of them, every JSON object
keeps its quotes, and each page's SEE ALSO names every other page."""
import pathlib
import re
import subprocess
import sys

# A JSON object inside a request line (.B, .BR ...) whose quotes are left bare: roff takes
# them for argument quotes and drops them.
def barequotes(line):
    faults, depth, start = [], 0, 0
    for at, char in enumerate(line):
        if char == "{":
            if depth == 0:
                start = at
            depth += 1
        elif char == "}" and depth:
            depth -= 1
            if depth == 0 and '"' in line[start:at]:
                faults.append(line[start:at + 1])
    return faults


def rendered(page):
    text = subprocess.run(["mandoc", "-Tascii", "-Owidth=400", str(page)], check=True,
                          capture_output=True, text=True).stdout
    return re.sub(r".\x08", "", text)


def main(folder):
    pages = sorted(p for p in folder.iterdir() if re.fullmatch(r"[^.]+\.[18]", p.name))
    names = {p.name.replace(".", "(") + ")" for p in pages}
    faults = []
    for page in pages:
        lint = subprocess.run(["mandoc", "-Tlint", str(page)], capture_output=True, text=True)
        if lint.returncode != 0 or lint.stdout or lint.stderr:
            faults.append(f"{page.name}: mandoc -Tlint ({lint.returncode}):\n{lint.stdout}{lint.stderr}")
        source = page.read_text()
        for number, line in enumerate(source.split("\n"), 1):
            if line.startswith(".") and not line.startswith('.\\"'):
                for found in barequotes(line):
                    faults.append(f"{page.name}:{number}: quotes of {found} are lost: write them \\(dq")
        text = rendered(page)
        # What the page shows with quotes in its source, it shows with them.
        for found in re.findall(r"\{\\\(dq.*?\}(?=[\s\"]|$)", source, re.M):
            shown = found.replace("\\(dq", '"').replace("\\fI", "").replace("\\fP", "").replace("\\fR", "")
            if shown not in text:
                faults.append(f"{page.name}: shows {found} not as {shown}")
        seealso = re.search(r"^SEE ALSO\n(.*?)(?:^\S|\Z)", text, re.M | re.S)
        named = set(re.findall(r"[\w-]+\(\d\)", seealso.group(1) if seealso else ""))
        missing = names - named - {page.name.replace(".", "(") + ")"}
        if missing:
            faults.append(f"{page.name}: SEE ALSO leaves out {', '.join(sorted(missing))}")
    for fault in faults:
        print(fault)
    print(f"{len(pages)} pages, {len(faults)} faults")
    return 1 if faults or not pages else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
