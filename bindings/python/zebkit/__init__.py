# SPDX-License-Identifier: MIT
"""Buttons on the ZEB bus: a bus, sessions on its ports, typed clock, subkey and memory buttons.

    import zebkit

    with zebkit.Bus.open("sim:bus.json") as bus:
        for found in bus.survey():
            print(found)

Every failure raises a subclass of zebkit.Error whose message names the port, the button
and the step.
"""

import asyncio as _asyncio

from . import _zebkit
from ._zebkit import *  # noqa: F401,F403

__version__ = _zebkit.__version__


async def _stream(watcher):
    """The watcher's events on the running asyncio loop, until it stops: the loop watches
    fileno(), so nothing blocks it while no button comes or goes."""
    loop = _asyncio.get_running_loop()
    ready = _asyncio.Event()
    descriptor = watcher.fileno()
    loop.add_reader(descriptor, ready.set)
    try:
        while True:
            event = watcher.next()
            if event is None and watcher.stopped:
                # Raises the error that ended the watching, if one did.
                event = watcher.wait(0)
                if event is None:
                    return
            if event is not None:
                yield event
                continue
            ready.clear()
            await ready.wait()
    finally:
        loop.remove_reader(descriptor)


Watcher.stream = _stream
Watcher.stream.__doc__ = _stream.__doc__
Watcher.__aiter__ = _stream
