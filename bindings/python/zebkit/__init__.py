# SPDX-License-Identifier: MIT
"""Buttons on the ZEB bus: a bus, sessions on its ports, typed clock, subkey and memory buttons.

    import zebkit

    with zebkit.Bus.open("sim:bus.json") as bus:
        for found in bus.survey():
            print(found)

Every failure raises a subclass of zebkit.Error whose message names the port, the button
and the step.
"""

from . import _zebkit
from ._zebkit import *  # noqa: F401,F403

__version__ = _zebkit.__version__


def _plainrepr(native):
    def __repr__(self):
        return native(self)

    __repr__.__doc__ = native.__doc__
    return __repr__


# pprint (and so pytest's and unittest's failure messages) looks a type's __repr__ up in a dict,
# and the extension's methods are unhashable instancemethod objects: give every type a plain one.
for _type in vars(_zebkit).values():
    _native = getattr(_type, "__dict__", {}).get("__repr__") if isinstance(_type, type) else None
    if _native is not None and type(_native).__name__ == "instancemethod":
        _type.__repr__ = _plainrepr(_native)
del _type, _native


async def _stream(self):
    """The watcher's events on the running asyncio loop, until it stops: the loop watches
    fileno(), so nothing blocks it while no button comes or goes."""
    # Here, not at the top: asyncio takes longer to import than all the rest of the module,
    # and only a stream needs it.
    import asyncio

    loop = asyncio.get_running_loop()
    ready = asyncio.Event()
    descriptor = self.fileno()
    loop.add_reader(descriptor, ready.set)
    try:
        while True:
            event = self.next()
            if event is None and self.stopped:
                # Raises the error that ended the watching, if one did.
                event = self.wait(0)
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
