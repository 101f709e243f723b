# SPDX-License-Identifier: MIT
"""The scalar settings and the board flags, and the tool's names for them."""

from __future__ import annotations

from pathlib import Path
from typing import Callable

import pytest

import iniconf
from iniconf import FlowControl, Interface, Parity, StopBits
from iniconf._native import _core
from iniconf.settings import SETTING_ITEMS, Settings
from conftest import expected


def test_settings_are_the_tools_with_their_item_numbers() -> None:
    tool_names = [(name.replace("-", "_"), item) for name, item, _ in _core.tool_settings()]
    assert list(SETTING_ITEMS) == tool_names
    for name, item, meaning in _core.tool_settings():
        assert meaning in getattr(Settings, name.replace("-", "_")).__doc__


@pytest.mark.parametrize("kind, members", [("parity", Parity), ("stop_bits", StopBits), ("flow_control", FlowControl)])
def test_serial_words_are_the_tools(kind: str, members: type) -> None:
    for member in members:
        assert _core.serial_word(kind, int(member)) == member.word
        assert _core.serial_code(kind, member.word) == int(member)
    # Every code the tool has a word for is a member.
    worded = [code for code in range(64) if _core.serial_word(kind, code) != f"code {code}"]
    assert worded == [int(m) for m in members]


def test_settings_read_what_the_file_holds(fixture: Callable[[str], Path]) -> None:
    with iniconf.open(fixture("bench3.ini")) as cfg:
        # The first of two keys that differ only in case is the live one.
        assert cfg.settings.srq_poll_time == 500
        assert cfg.settings.sync_all_vxi11 == 1
        assert cfg.settings.min_async_count is None
        assert cfg.settings.as_dict() == {"srq_poll_time": 500, "sync_all_socket": 0, "sync_all_vxi11": 1}
        assert not cfg.changed


def test_a_set_setting_reaches_the_file(fixture: Callable[[str], Path]) -> None:
    path = fixture("bench3.ini")
    with iniconf.open(path) as cfg:
        cfg.settings.srq_poll_time = 250
        cfg.settings.min_async_count = 4096
        cfg.boards[1] = True
        cfg.boards[3] = False
        assert cfg.settings.srq_poll_time == 250
    assert path.read_bytes() == expected("bench3_settings.ini")


@pytest.mark.parametrize(
    "value, error", [(-1, ValueError), (1 << 32, ValueError), ("5", TypeError), (True, TypeError), (None, TypeError)]
)
def test_settings_refuse_what_is_not_an_unsigned_32_bit_number(
    fixture: Callable[[str], Path], value: object, error: type
) -> None:
    path = fixture("bench3.ini")
    with iniconf.open(path) as cfg:
        with pytest.raises(error):
            cfg.settings.srq_poll_time = value  # type: ignore[assignment]
        assert not cfg.changed
    assert path.read_bytes() == expected("bench3.ini")


def test_boards_list_those_the_file_holds_and_flag_the_others(fixture: Callable[[str], Path]) -> None:
    with iniconf.open(fixture("bench3.ini")) as cfg:
        assert dict(cfg.boards) == {0: True, 1: False}
        assert (cfg.boards[1], cfg.boards[7], 7 in cfg.boards, len(cfg.boards)) == (False, True, False, 2)
        for board in (-1, 65536):
            with pytest.raises(KeyError):
                cfg.boards[board]
        with pytest.raises(TypeError):
            cfg.boards[2] = 0  # type: ignore[assignment]


def test_the_settings_of_a_missing_file_are_the_defaults(machine_file: Path) -> None:
    with iniconf.open() as cfg:
        assert not cfg.existed
        assert cfg.path == str(machine_file)
        assert cfg.settings.as_dict() == {
            "srq_poll_time": 500, "disable_ib_listen": 0, "disable_auto_find": 0, "start_debug": 0,
            "refresh_find_list": 0, "always_refresh": 0, "min_async_count": 1024, "retry_after_failure": 1,
            "show_registered_dev_only": 1,
        }
        assert dict(cfg.boards) == {board: True for board in range(100)}
        assert cfg.resources == []
        assert not cfg.changed  # the defaults are set, but they are no change of the caller's
    assert not machine_file.exists()


def test_interface_words_are_the_tools(tool: Callable[..., object]) -> None:
    names = {
        Interface.VXI: "VXI0::1::INSTR",
        Interface.GPIB: "GPIB0::1::INSTR",
        Interface.ASRL: "ASRL1::INSTR",
        Interface.GPIB_VXI: "GPIB-VXI0::1::INSTR",
        Interface.VXI_MEMACC: "VXI0::MEMACC",
        Interface.GPIB_VXI_MEMACC: "GPIB-VXI0::MEMACC",
        Interface.TCPIP: "TCPIP0::h::inst0::INSTR",
        Interface.OTHER: "USB0::1::2::3::INSTR",
        Interface.INVALID: "nonsense",
    }
    assert set(names) == set(Interface)
    checked = tool("check", *names.values())
    assert checked.stdout.splitlines() == [f"{n}: {i.word}" for i, n in names.items()]  # type: ignore[attr-defined]
