# SPDX-License-Identifier: MIT
"""The watcher: buttons arriving and leaving, as an iterator and as an asyncio stream."""

import asyncio
import datetime
import re
import threading
import time

import pytest

import zebkit
from conftest import CLOCK, MEMORY, OTHER, SUBKEY, addfaults

ARRIVALS = [("arrived", rom) for rom in (CLOCK, MEMORY, SUBKEY, OTHER)]
# The KT5102 leaves for a while and comes back.
ROUNDTRIP = ARRIVALS + [("left", SUBKEY), ("arrived", SUBKEY)]


@pytest.fixture
def leaving(busfile):
    addfaults(busfile, SUBKEY, leave_after=5000, back_after=5000)
    return busfile


def test_the_watcher_iterates_over_buttons_arriving_and_leaving(leaving):
    with zebkit.Bus.open(f"sim:{leaving}") as bus, bus.watch(interval=0.001) as watcher:
        seen = []
        for event in watcher:
            seen.append(event)
            if len(seen) == len(ROUNDTRIP):
                break
    assert [(event.kind, event.rom) for event in seen] == ROUNDTRIP
    assert all(event.port == 1 and event.time.tzinfo is datetime.timezone.utc for event in seen)
    assert re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000  port 1  left     02 11 22 33 44 55 66 32  KT5102",
                        str(seen[4])), str(seen[4])
    assert watcher.closed


def test_the_watcher_as_an_asyncio_stream(leaving):
    async def watch():
        with zebkit.Bus.open(f"sim:{leaving}") as bus, bus.watch(interval=0.001) as watcher:
            seen = []
            async for event in watcher.stream():
                seen.append((event.kind, event.rom))
                if len(seen) == len(ROUNDTRIP):
                    return seen

    assert asyncio.run(asyncio.wait_for(watch(), 60)) == ROUNDTRIP


def test_a_stopped_watcher_gives_what_it_queued_then_ends(bus):
    watcher = bus.watch(port=zebkit.Port(1), interval=0.001)
    first = watcher.wait(timeout=30)
    assert (first.kind, first.rom) == ("arrived", CLOCK)
    while watcher.passes < 1:
        time.sleep(0.01)
    watcher.stop()
    assert watcher.stopped
    rest = list(watcher)
    assert [event.rom for event in rest] == [MEMORY, SUBKEY, OTHER]
    assert watcher.wait(timeout=0) is None and watcher.next() is None


def test_closing_the_bus_closes_its_watcher(busfile):
    with zebkit.Bus.open(f"sim:{busfile}") as bus:
        watcher = bus.watch()
    assert watcher.closed
    with pytest.raises(zebkit.ClosedError):
        watcher.next()
    with pytest.raises(zebkit.ClosedError):
        bus.watch()


def test_a_watch_that_cannot_be(bus):
    with pytest.raises(zebkit.BadArgumentError):
        bus.watch(port=4)
    with pytest.raises(zebkit.BadArgumentError):
        bus.watch(misses=0)
    with pytest.raises(zebkit.BadArgumentError):
        bus.watch(interval=-1)


def test_other_threads_run_while_a_watcher_waits(bus):
    stamps = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            stamps.append(time.monotonic())
            time.sleep(0.01)

    with bus.watch(interval=0.001) as watcher:
        for _ in ARRIVALS:
            assert watcher.wait(timeout=5) is not None
        ticker = threading.Thread(target=tick)
        ticker.start()
        try:
            began = time.monotonic()
            assert watcher.wait(timeout=0.5) is None
            ended = time.monotonic()
        finally:
            done.set()
            ticker.join()
    assert len([stamp for stamp in stamps if began <= stamp <= ended]) >= 15
