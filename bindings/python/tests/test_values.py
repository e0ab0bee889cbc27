# SPDX-License-Identifier: MIT
"""Ports, ROMs, what a survey finds and the register page, as values."""

import datetime
import pprint

import pytest

import zebkit

UTC = datetime.timezone.utc


@pytest.mark.parametrize("given", ["04 3C 1A 00 00 00 00 A5", "043c1a00000000", "04 3c 1a 00 00 00 00",
                                   bytes.fromhex("043C1A00000000A5"), bytearray.fromhex("043C1A00000000"),
                                   memoryview(bytes.fromhex("043C1A00000000A5"))])
def test_rom_from_text_or_bytes_computes_a_missing_check_byte(given):
    rom = zebkit.Rom(given)
    assert str(rom) == "04 3C 1A 00 00 00 00 A5"
    assert bytes(rom) == bytes.fromhex("043C1A00000000A5")
    assert (rom.family, rom.serial, rom.check, rom.checkvalid) == (4, bytes.fromhex("3C1A00000000"), 0xA5, True)
    assert rom.familyname == "KT6208"
    assert eval(repr(rom), {"Rom": zebkit.Rom}) == rom


def test_roms_are_hashable_ordered_in_bus_order_and_found_by_prefix():
    roms = [zebkit.Rom(text) for text in ("0C 01 00 00 00 00 00", "04 3C 1A 00 00 00 00", "02 11 22 33 44 55 66")]
    assert len({*roms, zebkit.Rom("0C0100000000 00")}) == 3
    # The search goes by bit 0 of the family byte first: 04h (…100) before 0Ch and 02h.
    assert [str(rom)[:2] for rom in sorted(roms)] == ["04", "0C", "02"]
    assert zebkit.Rom.find("0c", roms) == roms[0]
    assert not zebkit.Rom("01 A0 B1 C2 D3 E4 F5 00").checkvalid
    assert zebkit.Rom("01 A0 B1 C2 D3 E4 F5 00") != "01 A0 B1 C2 D3 E4 F5 00"
    with pytest.raises(zebkit.NotFoundError):
        zebkit.Rom.find("0D", roms)


@pytest.mark.parametrize("given, error", [
    ("04 3C", zebkit.BadArgumentError), ("not hex", zebkit.BadArgumentError),
    (b"\x04\x3c", zebkit.BadArgumentError), (bytes(9), zebkit.BadArgumentError), (4, TypeError)])
def test_a_rom_that_is_not_one_is_refused(given, error):
    with pytest.raises(error):
        zebkit.Rom(given)


def test_bad_argument_is_also_a_value_error_and_says_its_kind():
    with pytest.raises(ValueError) as raised:
        zebkit.Rom("zz")
    assert isinstance(raised.value, zebkit.Error)
    assert raised.value.kind == "badargument"


@pytest.mark.parametrize("text, number", [("1", 1), ("LPT2", 2), ("lpt 3", 3), ("378h", 1), ("3bch", 3)])
def test_ports_parse_print_and_compare_as_their_number(text, number):
    port = zebkit.Port.parse(text)
    assert port == zebkit.Port(number) == number
    assert hash(port) == hash(number)
    assert str(zebkit.Port(1)) == "port 1 (378h)" and zebkit.Port(3).address == "3BCh"
    assert repr(port) == f"Port({number})" and int(port) == number


@pytest.mark.parametrize("bad", ["0", "LPT4", "2780h", ""])
def test_a_port_out_of_range_is_refused(bad):
    with pytest.raises(zebkit.BadArgumentError, match="ports are 1 to 3"):
        zebkit.Port.parse(bad)
    with pytest.raises(zebkit.BadArgumentError):
        zebkit.Port(4)


def test_found_unpacks_prints_and_hashes():
    found = zebkit.Found(zebkit.Port(1), zebkit.Rom("04 3C 1A 00 00 00 00"))
    port, rom = found
    assert (port, rom) == (found.port, found.rom) == (1, zebkit.Rom("04 3C 1A 00 00 00 00 A5"))
    assert str(found) == "04 3C 1A 00 00 00 00 A5  KT6208 on port 1 (378h)"
    assert found in {zebkit.Found(zebkit.Port(1), rom)}
    assert found != zebkit.Found(zebkit.Port(2), rom)


def test_values_pretty_print_as_their_repr():
    # pprint breaks a long value over lines by looking the type's __repr__ up in a dict.
    values = (zebkit.Port(1), zebkit.Rom("04 3C 1A 00 00 00 00"),
              zebkit.Found(zebkit.Port(2), zebkit.Rom("0C 01 00 00 00 00 00")))
    assert pprint.pformat(values, width=20).split("\n") == [f"({values[0]!r},", f" {values[1]!r},", f" {values[2]!r})"]


def test_register_page_times_are_aware_utc_and_take_any_timezone():
    page = zebkit.RegisterPage()
    assert page.clock == datetime.datetime(1970, 1, 1, tzinfo=UTC)
    page.clock = datetime.datetime(2027, 1, 1, 9, 0, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=1)))
    assert page.clock == datetime.datetime(2027, 1, 1, 8, 0, 0, tzinfo=UTC)
    assert page.clock.tzinfo is UTC
    # Seconds since 1970, little-endian at 203h.
    assert page.bytes[3:7] == int(page.clock.timestamp()).to_bytes(4, "little")
    page.clockalarm = datetime.datetime(2027, 1, 1, 8, 0, 59, 999999, tzinfo=UTC)
    assert page.clockalarm.second == 59
    page.timer = datetime.timedelta(hours=2)
    page.timeralarm = datetime.timedelta(seconds=5)
    page.cycles, page.cyclesalarm = 7, 8
    assert (page.timer, page.timeralarm, page.cycles, page.cyclesalarm) == \
        (datetime.timedelta(hours=2), datetime.timedelta(seconds=5), 7, 8)
    assert zebkit.RegisterPage(bytes(page)) == page


@pytest.mark.parametrize("time", [datetime.datetime(2027, 1, 1), datetime.datetime(2200, 1, 1, tzinfo=UTC),
                                  datetime.datetime(1969, 12, 31, tzinfo=UTC)])
def test_a_clock_time_that_a_button_cannot_hold_is_refused(time):
    page = zebkit.RegisterPage()
    with pytest.raises(zebkit.BadArgumentError):
        page.clock = time
    assert page.clock == datetime.datetime(1970, 1, 1, tzinfo=UTC)


def test_register_bits_by_enum_or_name():
    page = zebkit.RegisterPage()
    page.setbit("osc", True)
    page.setbit(zebkit.Bit.RO, True)
    assert page.bit(zebkit.Bit.OSC) and page.bit("RO") and not page.bit("WPR")
    assert page.bytes[1] == 0x18
    with pytest.raises(zebkit.BadArgumentError, match="no register bit named 'OSCX'"):
        page.bit("OSCX")
    assert list(zebkit.Bit.__members__)[:3] == ["XXX7", "XXX6", "CCE"]
