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
