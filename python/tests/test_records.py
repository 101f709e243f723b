# SPDX-License-Identifier: MIT
"""Resource and SerialSettings: what a record is given and what it holds."""

from __future__ import annotations

import dataclasses

import pytest

from iniconf import FlowControl, Interface, Parity, Resource, SerialSettings, StopBits, classify


@pytest.mark.parametrize(
    "name, interface",
    [
        ("GPIB0::22::INSTR", Interface.GPIB),
        ("gpib0::22::instr", Interface.GPIB),
        ("VXI0::1::INSTR", Interface.VXI),
        ("ASRL1::INSTR", Interface.ASRL),
        ("GPIB-VXI0::24::INSTR", Interface.GPIB_VXI),
        ("VXI0::MEMACC", Interface.VXI_MEMACC),
        ("GPIB-VXI0::MEMACC", Interface.GPIB_VXI_MEMACC),
        ("TCPIP0::127.0.0.1::5025::SOCKET", Interface.TCPIP),
        ("USB0::1::2::3::INSTR", Interface.OTHER),
        ("GPIB0::22", Interface.GPIB),
        ("not a name", Interface.INVALID),
        ("", Interface.INVALID),
        ("GPIB0::22::INSTR\0tail", Interface.INVALID),
    ],
)
def test_classify_tells_the_interface(name: str, interface: Interface) -> None:
    assert classify(name) is interface


# What each kind of record holds once made: the fields that do not apply are
# None, those that do get their defaults.
@pytest.mark.parametrize(
    "made, fields",
    [
        (Resource("GPIB0::22::INSTR", "dmm"), dict(enabled=1, static=0, serial=None, address=None, alias_only=False)),
        (Resource("ASRL1::INSTR"), dict(static=0, serial=SerialSettings(), address=None)),
        (Resource("GPIB-VXI0::24::INSTR", address=24), dict(static=0, address=24, serial=None)),
        (Resource("GPIB-VXI0::24::INSTR"), dict(address=0)),
        (Resource("TCPIP0::1.2.3.4::inst0::INSTR"), dict(static=None, serial=None, address=None)),
        (Resource("VXI0::MEMACC", "frame"), dict(alias_only=True, static=None, enabled=1)),
        (Resource("USB0::1::2::3::INSTR", "scope"), dict(alias_only=True, static=None)),
        (Resource("GPIB0::1::INSTR", "x", alias_only=True), dict(alias_only=True, static=None)),
        (Resource("GPIB0::1::INSTR", enabled=True, static=False), dict(enabled=1, static=0)),
        (Resource("GPIB0::1::INSTR", enabled=7, static=0xFFFFFFFF), dict(enabled=7, static=0xFFFFFFFF)),
    ],
)
def test_records_are_made_whole(made: Resource, fields: dict) -> None:
    assert {k: getattr(made, k) for k in fields} == fields
    assert made.interface is classify(made.name)


@pytest.mark.parametrize(
    "make, error",
    [
        (lambda: Resource("TCPIP0::1.2.3.4::inst0::INSTR", static=1), ValueError),
        (lambda: Resource("GPIB0::1::INSTR", serial=SerialSettings()), ValueError),
        (lambda: Resource("GPIB0::1::INSTR", address=3), ValueError),
        (lambda: Resource("VXI0::MEMACC", "frame", static=1), ValueError),
        (lambda: Resource("GPIB0::1::INSTR", enabled=-1), ValueError),
        (lambda: Resource("GPIB0::1::INSTR", enabled=1 << 32), ValueError),
        (lambda: Resource("GPIB0::1::INSTR", enabled="1"), TypeError),  # type: ignore[arg-type]
        (lambda: Resource(b"GPIB0::1::INSTR"), TypeError),  # type: ignore[arg-type]
        (lambda: Resource("ASRL1::INSTR", serial={"baud_rate": 9600}), TypeError),  # type: ignore[arg-type]
        (lambda: SerialSettings(baud_rate=-9600), ValueError),
        (lambda: SerialSettings(parity=1.0), TypeError),  # type: ignore[arg-type]
    ],
)
def test_records_refuse_what_no_entry_holds(make, error: type) -> None:
    with pytest.raises(error):
        make()


def test_records_are_frozen_and_compare_by_value() -> None:
    r = Resource("ASRL1::INSTR", serial=SerialSettings("COM1", parity=2, stop_bits=20, flow_control=7))
    with pytest.raises(dataclasses.FrozenInstanceError):
        r.alias = "x"  # type: ignore[misc]
    # Codes with a member become the member; others stay numbers.
    assert r.serial is not None
    assert r.serial.parity is Parity.EVEN
    assert r.serial.stop_bits is StopBits.TWO
    assert type(r.serial.flow_control) is int and r.serial.flow_control == 7
    assert r == Resource("ASRL1::INSTR", serial=SerialSettings("COM1", parity=Parity.EVEN, stop_bits=StopBits.TWO,
                                                                flow_control=7))
    assert len({r, r.replace()}) == 1
    moved = r.replace(alias="bench")
    assert (moved.alias, r.alias) == ("bench", "")
    # Serial settings change as records do, each copy checked as a new one.
    faster = r.serial.replace(baud_rate=115200, stop_bits=10)
    assert (faster.baud_rate, faster.stop_bits, r.serial.baud_rate) == (115200, StopBits.ONE, 9600)
    with pytest.raises(ValueError):
        r.serial.replace(baud_rate=-1)


def test_help_shows_no_private_submodule() -> None:
    import pydoc

    import iniconf

    text = pydoc.render_doc(iniconf, renderer=pydoc.plaintext)
    assert "_errors" not in text


def test_enums_carry_the_tools_words() -> None:
    assert [(m.word, int(m)) for m in StopBits] == [("1", 10), ("1.5", 15), ("2", 20)]
    assert FlowControl.from_word("xon-xoff") is FlowControl.XON_XOFF
    assert str(Parity.SPACE) == "space"
    assert Interface.GPIB_VXI.word == "GPIB-VXI"
    assert [m for m in Interface if m.has_table] == [
        Interface.VXI, Interface.GPIB, Interface.ASRL, Interface.GPIB_VXI, Interface.TCPIP]
    with pytest.raises(ValueError):
        Parity.from_word("EVEN")
