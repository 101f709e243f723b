# SPDX-License-Identifier: MIT
"""The scalar settings and the GPIB board flags of an open configuration.

``cfg.settings`` has one attribute for each scalar item, named as the tool
names it (with ``_`` for ``-``). Reading one gives the number the file holds,
or None when it holds none; setting one writes it::

    cfg.settings.srq_poll_time            # 500, or None
    cfg.settings.srq_poll_time = 250

``cfg.boards`` maps a GPIB board number to its flag; a board the file does
not list counts as flagged, as the library has it::

    cfg.boards[0]                         # True
    cfg.boards[1] = False
    dict(cfg.boards)                      # the boards the file holds
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Dict, Iterator, Mapping, Optional, Tuple, overload

if TYPE_CHECKING:
    from ._native._core import Handle
    from .config import Config

__all__ = ["Settings", "Boards", "SETTING_ITEMS"]

_MAX_U32 = 0xFFFFFFFF


class _Setting:
    """One scalar item as an attribute of :class:`Settings`."""

    def __init__(self, item: int, meaning: str) -> None:
        self.item = item
        self.__doc__ = f"{meaning} (item {item}): an int, or None when the file holds none."

    def __set_name__(self, owner: type, name: str) -> None:
        self.name = name

    @overload
    def __get__(self, settings: None, owner: type) -> "_Setting": ...
    @overload
    def __get__(self, settings: "Settings", owner: type) -> Optional[int]: ...
    def __get__(self, settings: Optional["Settings"], owner: type) -> Any:
        if settings is None:
            return self
        return settings._handle().setting(self.item)

    def __set__(self, settings: "Settings", value: int) -> None:
        if isinstance(value, bool) or not isinstance(value, int):
            raise TypeError(f"settings.{self.name} must be an int, not {type(value).__name__}")
        if not 0 <= value <= _MAX_U32:
            raise ValueError(f"settings.{self.name} is not an unsigned 32-bit number: {value}")
        settings._set(self.item, value)


class Settings:
    """The scalar settings of an open configuration, one attribute each.

    A read gives the number the file holds, or None when it holds none. A
    write sets it; the library stores any unsigned 32-bit number unchanged.
    """

    __slots__ = ("_config",)

    srq_poll_time = _Setting(1, "GPIB service request poll time")
    disable_ib_listen = _Setting(2, "GPIB: do not listen")
    disable_auto_find = _Setting(3, "GPIB-VXI: no automatic find")
    start_debug = _Setting(4, "GPIB-VXI: start in debug mode")
    refresh_find_list = _Setting(5, "refresh the find list")
    always_refresh = _Setting(8, "always refresh")
    enet_connect_timeout = _Setting(14, "GPIB over Ethernet: connect timeout, seconds")
    min_async_count = _Setting(20, "minimum asynchronous count")
    unload_passports = _Setting(25, "unload passports")
    retry_after_failure = _Setting(26, "GPIB-VXI: retry after a failure")
    sync_all_socket = _Setting(27, "TCPIP: synchronise all sockets")
    sync_all_vxi11 = _Setting(28, "TCPIP: synchronise all VXI-11 links")
    show_registered_dev_only = _Setting(30, "PXI: show registered devices only")

    def __init__(self, config: "Config") -> None:
        self._config = config

    def _handle(self) -> "Handle":
        return self._config._live()

    def _set(self, item: int, value: int) -> None:
        self._config._set_setting(item, value)

    def as_dict(self) -> Dict[str, int]:
        """The settings the file holds, by name, in the tool's order."""
        handle = self._handle()
        held = ((name, handle.setting(item)) for name, item in SETTING_ITEMS)
        return {name: value for name, value in held if value is not None}

    def __repr__(self) -> str:
        return f"Settings({self.as_dict()!r})"


# The settings by name, in the tool's order: (attribute, item number).
SETTING_ITEMS: Tuple[Tuple[str, int], ...] = tuple(
    (name, attr.item) for name, attr in vars(Settings).items() if isinstance(attr, _Setting)
)


class Boards(Mapping[int, bool]):
    """The GPIB boards' flags of an open configuration, by board number.

    Looking up any board from 0 to 65535 gives its flag, True for a board the
    file does not list; iterating gives the boards the file holds.
    Assigning a flag sets it.
    """

    __slots__ = ("_config",)

    def __init__(self, config: "Config") -> None:
        self._config = config

    @staticmethod
    def _number(board: object) -> int:
        if isinstance(board, bool) or not isinstance(board, int):
            raise TypeError(f"a board number is an int, not {type(board).__name__}")
        if not 0 <= board <= 0xFFFF:
            raise KeyError(board)
        return board

    def __getitem__(self, board: int) -> bool:
        return self._config._live().board(self._number(board))

    def __setitem__(self, board: int, flagged: bool) -> None:
        if not isinstance(flagged, bool):
            raise TypeError(f"a board's flag is True or False, not {flagged!r}")
        self._config._set_board(self._number(board), flagged)

    def __iter__(self) -> Iterator[int]:
        return iter(self._config._live().boards_held())

    def __len__(self) -> int:
        return len(self._config._live().boards_held())

    def __contains__(self, board: object) -> bool:
        return board in self._config._live().boards_held()

    def __repr__(self) -> str:
        return f"Boards({dict(self)!r})"
