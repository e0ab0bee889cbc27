# SPDX-License-Identifier: MIT
"""The bus and its sessions: surveys, closing, and the failures of a bus and a port."""

import json
import os
import threading
import time

import pytest

import zebkit
from conftest import CLOCK, MEMORY, OTHER, SUBKEY, addfaults, makedemo, run


def test_a_survey_finds_the_demo_bus_as_zeb_lists_it(bus, busfile):
    survey = bus.survey()
    assert isinstance(survey, tuple)
    assert survey == tuple(zebkit.Found(zebkit.Port(1), rom) for rom in (CLOCK, MEMORY, SUBKEY, OTHER))
    assert bus.locate(SUBKEY) == 1
    bus.close()
    listed = json.loads(run("zeb", "list", "--json", busfile=busfile))
    roms = [button["rom"] for port in listed["ports"] for button in port.get("buttons", [])]
    assert roms == [str(found.rom) for found in survey]


def test_a_session_is_one_port_and_one_at_a_time_there(bus):
    with bus.session(zebkit.Port(1)) as session:
        assert session.port == 1 and session.adapter
        assert session.survey() == (CLOCK, MEMORY, SUBKEY, OTHER)
        assert session.present(MEMORY)
        assert not session.present(zebkit.Rom("0C 99 00 00 00 00 00"))
        with pytest.raises(zebkit.BadArgumentError, match=r"port 1 \(378h\): a session on it is still open"):
            bus.session(1)
        with pytest.raises(zebkit.BadArgumentError):
            bus.survey()
        with bus.session(3) as other:
            assert other.survey() == ()
    assert session.closed
    assert len(bus.survey()) == 4


def test_a_session_of_another_thread_waits_for_this_threads_to_close(bus):
    session = bus.session(1)
    surveyed = []
    other = threading.Thread(target=lambda: surveyed.append(bus.survey()))
    other.start()
    other.join(0.3)
    assert other.is_alive()  # waiting for its turn, not refused
    assert session.survey() == (CLOCK, MEMORY, SUBKEY, OTHER)  # this thread is not kept from its own
    session.close()
    other.join(30)
    assert not other.is_alive() and len(surveyed[0]) == 4


def test_a_port_without_an_adapter(bus):
    with bus.session(2) as session:
        assert not session.adapter
        assert session.survey() == ()
        with pytest.raises(zebkit.NoAdapterError, match=r"port 2 \(278h\)"):
            zebkit.MemoryButton(session, MEMORY)
    with pytest.raises(zebkit.NotFoundError, match="no button 0C 01 00 00 00 00 00 33"):
        bus.locate(zebkit.Rom("0C 01 00 00 00 00 00 33"))


@pytest.mark.parametrize("form, message", [("bogus", "bogus"), ("sim:{folder}", "not a regular file")])
def test_a_bus_that_cannot_open(tmp_path, form, message):
    with pytest.raises(zebkit.BusUnavailableError, match=message) as raised:
        zebkit.Bus.open(form.format(folder=tmp_path))
    assert raised.value.kind == "busunavailable"


def test_everything_closed_refuses_to_work(busfile):
    with zebkit.Bus.open(f"sim:{busfile}") as bus:
        session = bus.session(1)
        memory = zebkit.MemoryButton(session, MEMORY)
        memory.writepage(0, b"kept")
    # Leaving the with block ended the session and saved the bus file.
    assert bus.closed and session.closed
    for closed in (bus.survey, lambda: bus.session(1), session.survey, lambda: memory.readpage(0),
                   lambda: zebkit.ClockButton(session, CLOCK)):
        with pytest.raises(zebkit.ClosedError, match="closed"):
            closed()
    assert bus.close().none  # closing again does nothing
    with zebkit.Bus.open(f"sim:{busfile}") as again, again.session(1) as session:
        assert zebkit.MemoryButton(session, MEMORY).readpage(0)[:4] == b"kept"


def test_closing_a_session_leaves_its_buttons_unusable(bus):
    session = bus.session(1)
    clock = zebkit.ClockButton(session, CLOCK)
    session.close()
    with pytest.raises(zebkit.ClosedError, match="session on port 1 is closed"):
        clock.readpage(0)
    with bus.session(1) as reopened:
        assert zebkit.ClockButton(reopened, CLOCK).readpage(0)[:5] == b"Hello"


def test_two_buses_in_one_interpreter_each_on_its_own_file_and_thread(tmp_path):
    first, second = makedemo(tmp_path / "first.json"), makedemo(tmp_path / "second.json")
    with zebkit.Bus.open(f"sim:{first}") as one, zebkit.Bus.open(f"sim:{second}") as two:
        with one.session(1) as session:
            zebkit.MemoryButton(session, MEMORY).writepage(9, b"only on the first")
        pages = {}

        def read(name, bus):
            with bus.session(1) as session:
                memory = zebkit.MemoryButton(session, MEMORY)
                pages[name] = [memory.readpage(9) for _ in range(50)]

        workers = [threading.Thread(target=read, args=item) for item in (("one", one), ("two", two))]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        assert set(pages["one"]) == {b"only on the first".ljust(32, b"\0")}
        assert set(pages["two"]) == {bytes(32)}


def test_a_bus_file_in_use_is_unavailable(busfile):
    with zebkit.Bus.open(f"sim:{busfile}"):
        with pytest.raises(zebkit.BusUnavailableError):
            zebkit.Bus.open(f"sim:{busfile}")


def test_a_trace_goes_to_the_file_named(busfile, tmp_path):
    trace = tmp_path / "trace.txt"
    with zebkit.Bus.open(f"sim:{busfile}", trace=trace) as bus:
        bus.survey()
    assert "search" in trace.read_text().lower()


@pytest.mark.parametrize("realtime", [True, False])
def test_real_time_scheduling_is_taken_only_where_asked(busfile, realtime):
    before = os.sched_getscheduler(0)
    with zebkit.Bus.open(f"simhost:{busfile}", realtime=realtime) as bus:
        # Opens the adapters, where the policy is taken. Not counted: without real-time
        # scheduling, a slot that a busy machine preempts misses its answer, as on hardware.
        bus.survey()
        during = os.sched_getscheduler(0)
    assert os.sched_getscheduler(0) == before
    if not realtime:
        assert during == before
    elif during == before:
        pytest.skip("this process may not take a real-time policy")
    else:
        assert during & ~getattr(os, "SCHED_RESET_ON_FORK", 0) == os.SCHED_FIFO


def test_a_button_that_leaves_mid_read_is_a_failure_never_data(busfile, tmp_path):
    # Leave at points from before the read to after it; some must fall inside it.
    outcomes = set()
    for at in range(0, 6000, 150):
        path = tmp_path / f"leave{at}.json"
        path.write_text(busfile.read_text())
        addfaults(path, MEMORY, leave_after=at)
        with zebkit.Bus.open(f"sim:{path}") as bus, bus.session(1) as session:
            try:
                memory = zebkit.MemoryButton(session, MEMORY)
                assert memory.readpage(7) == bytes(32)
                outcomes.add("read")
            except (zebkit.NotFoundError, zebkit.StoppedAnsweringError) as error:
                assert "page 7 read on button 0C 01 00 00 00 00 00 32, port 1 (378h)" in str(error)
                outcomes.add(type(error).__name__)
    assert "StoppedAnsweringError" in outcomes, outcomes
    assert "read" in outcomes, outcomes


def test_bus_operations_let_other_threads_run(busfile):
    # On the host's clock a survey takes real time (about 0.1 s). A call that kept the GIL
    # would let the other thread run only before it and in the switch interval (5 ms) in
    # which the caller waits to get the GIL back after it. A loaded machine may keep the
    # other thread off the processor for one call, hardly for five. It may also stretch the
    # host-timed slots until buttons miss them, which shortens the call but not what it shows:
    # only a call that took real time counts.
    seen = []
    with zebkit.Bus.open(f"simhost:{busfile}") as bus, bus.session(1) as session:
        for _ in range(10):
            ticks, stop = [], threading.Event()
            ticker = threading.Thread(target=lambda: [ticks.append(time.perf_counter()) for _ in iter(stop.is_set, True)])
            ticker.start()
            while not ticks:
                time.sleep(0.001)
            start = time.perf_counter()
            survey = session.survey()
            end = time.perf_counter()
            stop.set()
            ticker.join()
            assert set(survey) <= {CLOCK, MEMORY, SUBKEY, OTHER}
            if end - start < 0.06:
                seen.append((end - start, len(survey), "too short to count"))
                continue
            if any(start + 0.02 < tick < end - 0.015 for tick in ticks):
                return
            seen.append((end - start, len(ticks), [round(tick - start, 4) for tick in ticks if start < tick < end][:5]))
    pytest.fail(f"no other thread ran during any of ten surveys (seconds, ticks, first inside): {seen}")


def test_a_forked_process_is_refused_the_bus_its_parent_opened(busfile):
    bus = zebkit.Bus.open(f"sim:{busfile}")
    session = bus.session(1)
    memory = zebkit.MemoryButton(session, MEMORY)
    child = os.fork()
    if child == 0:
        refused = 0
        for call in (lambda: memory.writepage(5, b"\x55" * 32), session.survey, lambda: bus.session(3),
                     bus.survey, bus.watch, bus.close):
            try:
                call()
            except zebkit.ClosedError as error:
                refused += "is a fork of it" in str(error)
            except BaseException:
                pass
        os._exit(0 if refused == 6 else 10 + refused)
    _, status = os.waitpid(child, 0)
    assert os.WEXITSTATUS(status) == 0, f"refused in the fork: {os.WEXITSTATUS(status) - 10}"
    memory.writepage(4, b"\x44" * 32)
    session.close()
    bus.close()
    with zebkit.Bus.open(f"sim:{busfile}") as again, again.session(1) as reopened:
        pages = zebkit.MemoryButton(reopened, MEMORY)
        assert pages.readpage(4) == b"\x44" * 32 and pages.readpage(5) != b"\x55" * 32


def test_a_second_bus_on_the_same_file_in_one_process_says_so(busfile):
    with zebkit.Bus.open(f"sim:{busfile}"):
        with pytest.raises(zebkit.BusUnavailableError, match="in use by this process: another bus in it holds"):
            zebkit.Bus.open(f"sim:{busfile}")
