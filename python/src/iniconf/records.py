# SPDX-License-Identifier: MIT
"""A resource of the configuration and its serial settings, as frozen dataclasses.

A :class:`Resource` is one entry of a table, or an alias-only entry (a
resource known only by its alias, such as a memory-access one). Its
:attr:`~Resource.interface` follows from its name; the fields that do not
apply to that interface are None::

    >>> Resource("GPIB0::22::INSTR", "dmm")
    Resource(name='GPIB0::22::INSTR', alias='dmm', interface=<Interface.GPIB: 2>, enabled=1, static=0,
             serial=None, address=None, alias_only=False)
    >>> Resource("ASRL1::INSTR", serial=SerialSettings("/dev/ttyS0", 19200)).serial.parity
    <Parity.NONE: 0>

The numbers are those the file holds, unchanged: ``enabled`` and ``static``
are 0 or 1 as a rule, but any unsigned 32-bit number that the file holds is
kept as it is (``True`` and ``False`` are taken as 1 and 0).
"""

from __future__ import annotations

import dataclasses
from dataclasses import KW_ONLY, dataclass, field
from typing import Optional, Union

from ._native import _core
from .enums import FlowControl, Interface, Parity, StopBits

__all__ = ["SerialSettings", "Resource"]

_MAX_U32 = 0xFFFFFFFF


def _unsigned(owner: str, name: str, value: object) -> int:
    if not isinstance(value, int):
        raise TypeError(f"{owner}.{name} must be an int, not {type(value).__name__}")
    if not 0 <= value <= _MAX_U32:
        raise ValueError(f"{owner}.{name} is not an unsigned 32-bit number: {value}")
    return int(value)


def _text(owner: str, name: str, value: object) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{owner}.{name} must be a str, not {type(value).__name__}")
    return value


@dataclass(frozen=True, slots=True)
class SerialSettings:
    """The line settings of a serial (ASRL) resource.

    Attributes:
        system_name: the system's name of the port ("COM1", "/dev/ttyS0").
        baud_rate: bits per second.
        data_bits: bits per character, 5 to 8.
        parity: a :class:`Parity` (or a code without a member).
        stop_bits: a :class:`StopBits` (or a code without a member).
        flow_control: a :class:`FlowControl` (or a code without a member).
    """

    system_name: str = ""
    baud_rate: int = 9600
    data_bits: int = 8
    parity: Union[Parity, int] = Parity.NONE
    stop_bits: Union[StopBits, int] = StopBits.ONE
    flow_control: Union[FlowControl, int] = FlowControl.NONE

    def __post_init__(self) -> None:
        _text("SerialSettings", "system_name", self.system_name)
        for name in ("baud_rate", "data_bits"):
            object.__setattr__(self, name, _unsigned("SerialSettings", name, getattr(self, name)))
        for name, kind in (("parity", Parity), ("stop_bits", StopBits), ("flow_control", FlowControl)):
            object.__setattr__(self, name, kind.of(_unsigned("SerialSettings", name, getattr(self, name))))

    def replace(self, **changes: object) -> "SerialSettings":
        """A copy with some fields changed (:func:`dataclasses.replace`),
        checked as a new one is."""
        return dataclasses.replace(self, **changes)


@dataclass(frozen=True, slots=True)
class Resource:
    """One resource of the configuration.

    Attributes:
        name: the VISA resource name; it picks the table.
        alias: the resource's alias, "" when it has none.
        interface: what the name is (set from it, not given).
        enabled: the entry's "Enabled" number (1 by default).
        static: the entry's "Static" number (0 by default); None for TCPIP
            resources and alias-only entries, which have none.
        serial: the line settings of an ASRL entry (the defaults of
            :class:`SerialSettings` unless given); None for any other.
        address: the "Address" of a GPIB-VXI entry (0 unless given); None for
            any other.
        alias_only: the resource is only an alias entry and has no table
            entry. Always so for an interface without a table (memory-access
            and other resources).
    """

    name: str
    alias: str = ""
    interface: Interface = field(init=False)
    _: KW_ONLY
    enabled: int = 1
    static: Optional[int] = None
    serial: Optional[SerialSettings] = None
    address: Optional[int] = None
    alias_only: bool = False

    def __post_init__(self) -> None:
        # A read of the configuration makes its records without this (the
        # extension sets the slots itself), with the values it gives them.
        _text("Resource", "name", self.name)
        _text("Resource", "alias", self.alias)
        interface = Interface.from_code(_core.classify(self.name))
        set_ = object.__setattr__
        set_(self, "interface", interface)
        set_(self, "enabled", _unsigned("Resource", "enabled", self.enabled))
        alias_only = bool(self.alias_only) or (interface != Interface.INVALID and not interface.has_table)
        set_(self, "alias_only", alias_only)

        def refuse(what: str) -> None:
            raise ValueError(f"{self.name}: {what}")

        if alias_only:
            for name in ("static", "serial", "address"):
                if getattr(self, name) is not None:
                    refuse(f"an alias-only entry has no {name}")
            return
        if interface == Interface.TCPIP:
            if self.static is not None:
                refuse("TCPIP resources have no static flag")
        else:
            set_(self, "static", _unsigned("Resource", "static", 0 if self.static is None else self.static))
        if interface == Interface.ASRL:
            if self.serial is None:
                set_(self, "serial", SerialSettings())
            elif not isinstance(self.serial, SerialSettings):
                raise TypeError(f"Resource.serial must be SerialSettings, not {type(self.serial).__name__}")
        elif self.serial is not None:
            refuse("serial settings apply to ASRL resources only")
        if interface == Interface.GPIB_VXI:
            set_(self, "address", _unsigned("Resource", "address", 0 if self.address is None else self.address))
        elif self.address is not None:
            refuse("an address applies to GPIB-VXI resources only")

    def replace(self, **changes: object) -> "Resource":
        """A copy with some fields changed (:func:`dataclasses.replace`)."""
        return dataclasses.replace(self, **changes)
