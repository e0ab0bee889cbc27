# SPDX-License-Identifier: MIT
"""The typed buttons: pages as bytes, the clock as datetimes, subkeys, their refusals."""

import array
import datetime

import pytest

import zebkit
from conftest import CLOCK, MEMORY, OTHER, SUBKEY, run

UTC = datetime.timezone.utc


@pytest.fixture
def session(bus):
    with bus.session(1) as opened:
        yield opened


@pytest.mark.parametrize("data", [b"parts list", bytearray(b"parts list"), memoryview(b"parts list"),
                                  array.array("B", b"parts list"), "parts list"])
def test_memory_pages_take_any_bytes_like_and_give_bytes(bus, session, busfile, data):
    memory = zebkit.MemoryButton(session, MEMORY)
    memory.writepage(5, data)
    assert memory.overdrive
    assert memory.readpage(5) == b"parts list" + bytes(22)
    bus.close()
    # What zeb reads is what was written.
    assert "|parts list......|" in run("zeb", "read", "0C", "5", busfile=busfile)


def test_a_full_page_and_the_last_page(session):
    memory = zebkit.MemoryButton(session, MEMORY)
    page = bytes(range(32))
    memory.writepage(255, page)
    assert memory.readpage(255) == page
    assert memory.readpage(0) == bytes(32)


@pytest.mark.parametrize("call, message", [
    (lambda memory: memory.readpage(256), "pages 0 to 255"),
    (lambda memory: memory.readpage(-1), "pages 0 to 255"),
    (lambda memory: memory.writepage(0, bytes(33)), "a page is 33 bytes; it holds 32"),
])
def test_memory_refuses_what_it_cannot_do(session, call, message):
    with pytest.raises(zebkit.BadArgumentError, match=message):
        call(zebkit.MemoryButton(session, MEMORY))


@pytest.mark.parametrize("call, error, message", [
    (lambda bus, memory: memory.writepage(0, [1, 2, 3]), TypeError, "bytes-like or str"),
    (lambda bus, memory: memory.writepage(0, "\udc80"), zebkit.BadArgumentError, "a page holds a character that UTF-8"),
    (lambda bus, memory: zebkit.Rom("0C \udc80"), zebkit.BadArgumentError, "a ROM holds a character that UTF-8"),
    (lambda bus, memory: bus.session(2**70), zebkit.BadArgumentError, "port 1180591620717411303424: ports are 1 to 3"),
    (lambda bus, memory: bus.session(None), TypeError, "a port is an int or a Port, not NoneType"),
    (lambda bus, memory: bus.watch(port=1.0), TypeError, "a port is an int or a Port, not float"),
    (lambda bus, memory: zebkit.RegisterPage(bytes(32)).bit(None), TypeError, "a register bit is a Bit or its name"),
])
def test_arguments_of_another_kind_are_a_type_or_argument_error(bus, session, call, error, message):
    with pytest.raises(error, match=message):
        call(bus, zebkit.MemoryButton(session, MEMORY))


@pytest.mark.parametrize("kind, rom", [(zebkit.MemoryButton, CLOCK), (zebkit.ClockButton, MEMORY),
                                       (zebkit.SubkeyButton, OTHER)])
def test_a_handle_of_the_wrong_family_is_refused(session, kind, rom):
    with pytest.raises(zebkit.WrongFamilyError, match=str(rom)) as raised:
        kind(session, rom)
    assert raised.value.kind == "wrongfamily"


def test_the_clock_is_set_and_read_as_aware_datetimes(bus, session, busfile):
    clock = zebkit.ClockButton(session, CLOCK)
    clock.setclock(datetime.datetime(2027, 1, 1, 8, 0, 0, tzinfo=UTC))
    registers = clock.registers()
    assert registers.bit(zebkit.Bit.OSC)
    assert datetime.timedelta(0) <= registers.clock - datetime.datetime(2027, 1, 1, 8, tzinfo=UTC) \
        < datetime.timedelta(seconds=5)
    registers.timer = datetime.timedelta(minutes=3)
    registers.setbit("RO", True)
    clock.writeregisters(registers)
    assert clock.registers().timer >= datetime.timedelta(minutes=3)
    with pytest.raises(zebkit.BadArgumentError):
        clock.setclock(datetime.datetime(2027, 1, 1, 8, 0, 0))
    clock.writepage(15, "seen from Python")
    assert clock.readpage(15).rstrip(b"\0") == b"seen from Python"
    bus.close()
    assert "2027-01-01 08:0" in run("zeb", "clock", "04", busfile=busfile)


def test_write_protection_needs_permanent(session):
    clock = zebkit.ClockButton(session, CLOCK)
    registers = clock.registers()
    registers.setbit("WPR", True)
    with pytest.raises(zebkit.BadArgumentError, match="WPR"):
        clock.writeregisters(registers)
    assert not clock.registers().bit("WPR")
    clock.writeregisters(registers, permanent=True)
    assert clock.registers().bit("WPR")


def test_subkeys_under_their_password(session):
    vault = zebkit.SubkeyButton(session, SUBKEY)
    vault.writesubkey(1, "door key", b"sesame", bytes(range(48)))
    read = vault.readsubkey(1, "sesame")
    assert (read.id, read.data) == (b"door key", bytes(range(48)))
    assert "data=<48 bytes>" in repr(read) and "\\x01" not in repr(read)
    # A wrong password is not detected: the ID comes back, the data do not.
    guessed = vault.readsubkey(1, b"open")
    assert guessed.id == b"door key" and guessed.data != read.data
    assert len(vault.readscratchpad()) == 64
    with pytest.raises(zebkit.BadArgumentError, match="the password is 9 bytes; it holds 8"):
        vault.readsubkey(1, "too long!")
    with pytest.raises(zebkit.BadArgumentError):
        vault.readsubkey(3, "sesame")


def test_byte_ranges_across_pages(session):
    memory = zebkit.MemoryButton(session, MEMORY)
    assert memory.size == 8192 and zebkit.ClockButton(session, CLOCK).size == 512
    memory.write(30, b"\xa5" * 5)
    assert memory.read(28, 9) == b"\0\0" + b"\xa5" * 5 + b"\0\0"
    assert memory.readpage(1)[:3] == b"\xa5" * 3
    assert len(memory.read()) == 8192 and memory.read(8190) == bytes(2)
    with pytest.raises(zebkit.BadArgumentError):
        memory.read(8190, 3)
    with pytest.raises(zebkit.BadArgumentError):
        memory.write(8191, b"ab")
    assert memory.read(8190) == bytes(2)
