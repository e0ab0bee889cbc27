#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Copies the memory pages of one button to another, each page verified by reading back.

    memcopy.py FROM TO [--first PAGE] [--count N]

FROM and TO are ROMs (or a prefix of only one button's) of memory buttons (family 0Ch) or
clock buttons (whose 16 pages are memory too); both must be on the same port. Without
--count, as many pages as the smaller of the two holds.
"""

import argparse
import sys
from typing import Union

import zebkit

PAGES = {zebkit.FAMILY_MEMORY64K: 256, zebkit.FAMILY_KT6208: 16, zebkit.FAMILY_KT6241: 16}


def button(session: zebkit.Session, rom: zebkit.Rom) -> Union[zebkit.MemoryButton, zebkit.ClockButton]:
    if rom.family == zebkit.FAMILY_MEMORY64K:
        return zebkit.MemoryButton(session, rom)
    if zebkit.isclockfamily(rom.family):
        return zebkit.ClockButton(session, rom)
    raise zebkit.WrongFamilyError(f"{rom} is a {rom.familyname}, which has no memory pages")


def main() -> int:
    parser = argparse.ArgumentParser(description="Copy memory pages from one button to another.")
    parser.add_argument("source", metavar="FROM")
    parser.add_argument("target", metavar="TO")
    parser.add_argument("--first", type=int, default=0, help="the first page (0)")
    parser.add_argument("--count", type=int, help="pages to copy (all that fit)")
    arguments = parser.parse_args()
    try:
        with zebkit.Bus.open() as bus:
            survey = bus.survey()
            roms = [found.rom for found in survey]
            source, target = (zebkit.Rom.find(text, roms) for text in (arguments.source, arguments.target))
            ports = {found.rom: found.port for found in survey}
            if ports[source] != ports[target]:
                raise zebkit.BadArgumentError(f"{source} is on {ports[source]} and {target} on {ports[target]}")
            with bus.session(ports[source]) as session:
                reader, writer = button(session, source), button(session, target)
                last = min(PAGES[source.family], PAGES[target.family])
                count = arguments.count if arguments.count is not None else last - arguments.first
                if arguments.first < 0 or count < 0 or arguments.first + count > last:
                    raise zebkit.BadArgumentError(f"pages {arguments.first} to {arguments.first + count - 1}: "
                                                  f"both buttons hold pages 0 to {last - 1}")
                for page in range(arguments.first, arguments.first + count):
                    writer.writepage(page, reader.readpage(page))
            print(f"{count} pages copied from {source} to {target} and read back")
    except zebkit.Error as error:
        print(f"memcopy: {error}", file=sys.stderr)
        return 2 if isinstance(error, zebkit.BusUnavailableError) else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
