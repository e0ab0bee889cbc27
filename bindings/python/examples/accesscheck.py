#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A door's access check: each secure-subkey button that arrives on the bus is read under the
door's password, and let in when its subkey holds the door's token.

    accesscheck.py TOKENFILE [--subkey N] [--once]

The password comes from the terminal without echo, or from the first line of standard input;
the token (up to 48 bytes) from TOKENFILE, so neither shows in the process list. A wrong
password reads as random bytes, which do not match the token: such a button is refused like
any other. One line per secure-subkey button that arrives; --once ends after the first. The watcher's events
come through asyncio, and each check runs on a worker thread, so the loop stays free.
"""

import argparse
import asyncio
import getpass
import hmac
import pathlib
import sys
from typing import Tuple

import zebkit


def readpassword() -> str:
    if sys.stdin.isatty():
        return getpass.getpass("Door password: ")
    return sys.stdin.readline().rstrip("\n")


def check(bus: zebkit.Bus, event: zebkit.Event, subkey: int, password: str,
          token: bytes) -> Tuple[bool, str]:
    """Whether the button of EVENT may pass, and who it is or why not."""
    try:
        with bus.session(event.port) as session:
            read = zebkit.SubkeyButton(session, event.rom).readsubkey(subkey, password)
    except zebkit.Error as error:
        return False, str(error)
    # The same time for a near miss as for a far one.
    if hmac.compare_digest(read.data, token):
        return True, read.id.rstrip(b"\0").decode(errors="replace")
    return False, "wrong token"


async def watch(arguments: argparse.Namespace, password: str, token: bytes) -> int:
    with zebkit.Bus.open() as bus, bus.watch() as watcher:
        async for event in watcher.stream():
            if event.kind != "arrived" or not zebkit.issubkeyfamily(event.rom.family):
                continue
            granted, why = await asyncio.to_thread(check, bus, event, arguments.subkey, password, token)
            print(f"{event.time:%Y-%m-%d %H:%M:%S}  {event.rom}  {'granted' if granted else 'refused'}  {why}",
                  flush=True)
            if arguments.once:
                return 0
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description="Let in the subkey buttons that hold the door's token.")
    parser.add_argument("tokenfile", type=pathlib.Path)
    parser.add_argument("--subkey", type=int, default=0, choices=range(3), help="the subkey to read (0)")
    parser.add_argument("--once", action="store_true", help="end after the first button")
    arguments = parser.parse_args()
    try:
        token = arguments.tokenfile.read_bytes()
    except OSError as error:
        print(f"accesscheck: {arguments.tokenfile}: {error.strerror}", file=sys.stderr)
        return 2
    if len(token) > 48:
        print(f"accesscheck: {arguments.tokenfile}: the token is {len(token)} bytes; a subkey holds 48",
              file=sys.stderr)
        return 2
    token = token.ljust(48, b"\0")
    password = readpassword()
    try:
        return asyncio.run(watch(arguments, password, token))
    except zebkit.Error as error:
        print(f"accesscheck: {error}", file=sys.stderr)
        return 2 if isinstance(error, zebkit.BusUnavailableError) else 1
    except KeyboardInterrupt:
        return 130


if __name__ == "__main__":
    sys.exit(main())
