# SPDX-License-Identifier: MIT
"""The interface of a resource and the serial codes, as enums with the tool's words.

Each member is the library's number (an :class:`enum.IntEnum`, so it compares
equal to it) and has the word that the ``iniconf`` tool shows and reads for
it::

    >>> Parity.EVEN, Parity.EVEN.word, Parity.from_word("even")
    (<Parity.EVEN: 2>, 'even', <Parity.EVEN: 2>)
    >>> str(StopBits.ONE_AND_HALF)
    '1.5'

The library stores the serial numbers unchanged and gives them no meaning, so
a file may hold a code that has no member; such a code is kept as a plain
``int`` wherever a member would be.
"""

from __future__ import annotations

import enum
from typing import Type, TypeVar, Union, cast

__all__ = ["Interface", "Parity", "StopBits", "FlowControl"]

_W = TypeVar("_W", bound="_Worded")


class _Worded(enum.IntEnum):
    """A code with its word."""

    word: str

    def __new__(cls, code: int, word: str) -> "_Worded":
        member = int.__new__(cls, code)
        member._value_ = code
        member.word = word
        return member

    def __str__(self) -> str:
        return self.word

    @classmethod
    def from_word(cls: Type[_W], word: str) -> _W:
        """The member for a word of the tool's ("even", "1.5", "rts-cts")."""
        for member in cls:
            if member.word == word:
                return member
        raise ValueError(f"{word!r} is not a {cls.__name__} word: " + ", ".join(m.word for m in cls))

    @classmethod
    def from_code(cls: Type[_W], code: int) -> _W:
        """The member for a code; ValueError for a code without one."""
        member = cls._value2member_map_.get(code)
        if member is None:
            raise ValueError(f"{code} is not a {cls.__name__} code")
        return cast(_W, member)

    @classmethod
    def of(cls: Type[_W], code: int) -> Union[_W, int]:
        """The member for a code, or the code itself when it has none."""
        member = cls._value2member_map_.get(code)
        return int(code) if member is None else cast(_W, member)


class Interface(_Worded):
    """The interface of a resource name: what :func:`iniconf.classify` tells."""

    INVALID = 0, "invalid"
    VXI = 1, "VXI"
    GPIB = 2, "GPIB"
    ASRL = 3, "ASRL"
    GPIB_VXI = 4, "GPIB-VXI"
    VXI_MEMACC = 5, "VXI memory access"
    GPIB_VXI_MEMACC = 6, "GPIB-VXI memory access"
    TCPIP = 7, "TCPIP"
    OTHER = 9, "other"

    @property
    def has_table(self) -> bool:
        """Whether the configuration keeps a table of this interface's
        resources; the others are kept only as alias entries."""
        return self in _TABLES


_TABLES = frozenset({Interface.VXI, Interface.GPIB, Interface.ASRL, Interface.GPIB_VXI, Interface.TCPIP})


class Parity(_Worded):
    """A serial resource's parity."""

    NONE = 0, "none"
    ODD = 1, "odd"
    EVEN = 2, "even"
    MARK = 3, "mark"
    SPACE = 4, "space"


class StopBits(_Worded):
    """A serial resource's stop bits, in tenths: 10 is one stop bit."""

    ONE = 10, "1"
    ONE_AND_HALF = 15, "1.5"
    TWO = 20, "2"


class FlowControl(_Worded):
    """A serial resource's flow control."""

    NONE = 0, "none"
    XON_XOFF = 1, "xon-xoff"
    RTS_CTS = 2, "rts-cts"
    DTR_DSR = 4, "dtr-dsr"
