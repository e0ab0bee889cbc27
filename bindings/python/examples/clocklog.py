#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Logs the time of every clock button on the bus, once every INTERVAL seconds.

    clocklog.py [--interval SECONDS] [--count N]

One line per clock and reading: the host's time, the button, its clock and how far it is
from the host's (both UTC). Runs until interrupted, or N readings.
"""

import argparse
import datetime
import sys
import time

import zebkit


def main() -> int:
    parser = argparse.ArgumentParser(description="Log the clock buttons' time.")
    parser.add_argument("--interval", type=float, default=10.0, help="seconds between readings (10)")
    parser.add_argument("--count", type=int, default=0, help="readings to make (0: until interrupted)")
    arguments = parser.parse_args()
    try:
        with zebkit.Bus.open() as bus:
            clocks = [found for found in bus.survey() if zebkit.isclockfamily(found.rom.family)]
            if not clocks:
                print("clocklog: no clock button on the bus", file=sys.stderr)
                return 1
            reading = 0
            while arguments.count == 0 or reading < arguments.count:
                if reading:
                    time.sleep(arguments.interval)
                reading += 1
                for found in clocks:
                    rom = found.rom
                    with bus.session(found.port) as session:
                        clock = zebkit.ClockButton(session, rom).registers().clock
                    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
                    drift = (clock - now).total_seconds()
                    print(f"{now:%Y-%m-%d %H:%M:%S}  {rom}  {clock:%Y-%m-%d %H:%M:%S}  {drift:+.0f} s", flush=True)
    except zebkit.Error as error:
        print(f"clocklog: {error}", file=sys.stderr)
        return 2 if isinstance(error, zebkit.BusUnavailableError) else 1
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
