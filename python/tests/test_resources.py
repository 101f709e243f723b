# SPDX-License-Identifier: MIT
"""The resources of a configuration: reading them, and every edit, judged by
the bytes it saves."""

from __future__ import annotations

import shutil
from pathlib import Path
from typing import Callable, List

import pytest

import iniconf
from iniconf import FlowControl, Interface, Parity, Resource, SerialSettings, StopBits
from conftest import FIXTURES, expected

BENCH3 = [
    Resource("GPIB0::22::INSTR", "dmm", static=1),
    Resource("GPIB0::5::INSTR", enabled=0),
    # Blanks inside the quotes are the value's; flow control 6 has no word.
    Resource("ASRL1::INSTR", static=1, serial=SerialSettings(" COM1 ", 19200, 7, Parity.EVEN, StopBits.TWO, 6)),
    Resource("GPIB-VXI0::24::INSTR", static=1, address=24),
    Resource("TCPIP0::192.168.1.20::inst0::INSTR", "scope"),
    Resource("GPIB-VXI0::MEMACC", "frame", alias_only=True),
]


def test_the_resources_are_read_by_the_stores_rules(fixture: Callable[[str], Path]) -> None:
    # A count larger than the entries makes up none; the tables come in their
    # order, then the alias-only entries.
    with iniconf.open(fixture("bench3.ini")) as cfg:
        assert cfg.resources == BENCH3
        assert [r.interface for r in cfg.resources] == [
            Interface.GPIB, Interface.GPIB, Interface.ASRL, Interface.GPIB_VXI, Interface.TCPIP,
            Interface.GPIB_VXI_MEMACC]
        assert type(cfg.resources[2].serial.flow_control) is int  # type: ignore[union-attr]
        assert cfg.aliases == {"dmm": "GPIB0::22::INSTR", "scope": "TCPIP0::192.168.1.20::inst0::INSTR",
                               "frame": "GPIB-VXI0::MEMACC"}


def test_a_number_the_file_lacks_reads_as_zero_whatever_was_read_before(
    fixture: Callable[[str], Path], tmp_path: Path
) -> None:
    # The library's serial blocks keep what the last read left in them; the
    # package's records do not inherit it.
    full = tmp_path / "full.ini"
    full.write_text(
        (FIXTURES / "all_kinds.ini").read_text().replace("SystemName1=COM2\n", "SystemName1=COM2\nBaudRate1=4800\n"
                                                       "DataBits1=7\nParity1=2\nStopBits1=20\nFlowCtrl1=4\n"))
    with iniconf.open(full) as cfg:
        assert cfg.find("ASRL2::INSTR").serial.baud_rate == 4800  # type: ignore[union-attr]
    with iniconf.open(fixture("all_kinds.ini")) as cfg:
        lacking = SerialSettings("COM2", 0, 0, 0, 0, 0)
        assert cfg.find("ASRL2::INSTR") == Resource("ASRL2::INSTR", enabled=0, serial=lacking)
        assert cfg.find("GPIB-VXI0::24::INSTR").address == 0  # type: ignore[union-attr]


@pytest.mark.parametrize(
    "text, name",
    [("dmm", "GPIB0::22::INSTR"), ("DMM", "GPIB0::22::INSTR"), ("scope", "TCPIP0::192.168.1.20::inst0::INSTR"),
     ("frame", "VXI0::MEMACC")],
)
def test_an_alias_resolves_regardless_of_case(fixture: Callable[[str], Path], text: str, name: str) -> None:
    with iniconf.open(fixture("all_kinds.ini")) as cfg:
        assert cfg.resolve(text) == name


def test_lookups_of_what_is_not_there(fixture: Callable[[str], Path]) -> None:
    with iniconf.open(fixture("all_kinds.ini")) as cfg:
        with pytest.raises(KeyError):
            cfg.resolve("GPIB0::22::INSTR")  # a name is no alias
        assert cfg.find("gpib0::22::instr") == cfg.find("dmm") == Resource("GPIB0::22::INSTR", "dmm", static=1)
        assert cfg.find("frame") is None  # an alias-only entry is no table entry
        for remove in (cfg.remove, cfg.remove_alias):
            with pytest.raises(KeyError):
                remove("nothing")
        assert not cfg.changed


def test_added_resources_reach_the_file_as_the_tools_add_writes_them(fixture: Callable[[str], Path]) -> None:
    path = fixture("wrenfold.ini")
    with iniconf.open(path) as cfg:
        cfg.add("GPIB0::9::INSTR", "psu", static=1)
        added = cfg.add(Resource("ASRL3::INSTR", serial=SerialSettings("/dev/ttyUSB0", 57600, parity=Parity.ODD,
                                                                       stop_bits=StopBits.TWO,
                                                                       flow_control=FlowControl.RTS_CTS)))
        cfg.add("VXI0::MEMACC", "crate")
        assert cfg.find("ASRL3::INSTR") == added
        assert cfg.resolve("crate") == "VXI0::MEMACC"
    assert path.read_bytes() == expected("wrenfold_added.ini")


@pytest.mark.parametrize(
    "add, static",
    [
        (lambda cfg: cfg.add("GPIB0::9::INSTR"), b"1"),
        (lambda cfg: cfg.add("GPIB0::9::INSTR", static=0), b"0"),
        (lambda cfg: cfg.add(Resource("GPIB0::9::INSTR")), b"0"),  # a record keeps its fields
    ],
)
def test_a_resource_added_by_name_is_static_unless_told(fixture: Callable[[str], Path], add, static: bytes) -> None:
    path = fixture("wrenfold.ini")
    with iniconf.open(path) as cfg:
        add(cfg)
    assert b"Name2=GPIB0::9::INSTR\nEnabled2=1\nStatic2=" + static + b"\n" in path.read_bytes()


def test_a_tcpip_resource_added_by_name_has_no_static_flag(fixture: Callable[[str], Path]) -> None:
    path = fixture("wrenfold.ini")
    with iniconf.open(path) as cfg:
        assert cfg.add("TCPIP0::10.0.0.7::inst0::INSTR").static is None
    assert b"Name1=TCPIP0::10.0.0.7::inst0::INSTR\nEnabled1=1\n\n" in path.read_bytes()


@pytest.mark.parametrize(
    "add, error",
    [
        (lambda cfg: cfg.add("GPIB0::22::INSTR"), iniconf.ConflictError),
        (lambda cfg: cfg.add("GPIB0::9::INSTR", "DMM"), iniconf.ConflictError),
        (lambda cfg: cfg.add("not a name", "x"), iniconf.InvalidResourceNameError),
        (lambda cfg: cfg.add("VXI0::MEMACC"), iniconf.InvalidArgumentError),
        (lambda cfg: cfg.add("GPIB0::9::INSTR", "o'clock"), iniconf.InvalidArgumentError),
        (lambda cfg: cfg.add("GPIB0::9::INSTR", "two\nlines"), iniconf.InvalidArgumentError),
        (lambda cfg: cfg.add("GPIB0::9::INSTR", " padded"), iniconf.InvalidArgumentError),
        (lambda cfg: cfg.add("GPIB0::9::INSTR", "x" * 128), iniconf.InvalidArgumentError),
        (lambda cfg: cfg.add("GPIB0::9::INSTR", "nul\0"), iniconf.InvalidArgumentError),
        (lambda cfg: cfg.add(Resource("ASRL3::INSTR", serial=SerialSettings("COM" + "9" * 125))),
         iniconf.InvalidArgumentError),
    ],
)
def test_an_add_that_is_refused_changes_nothing(fixture: Callable[[str], Path], add, error: type) -> None:
    path = fixture("wrenfold.ini")
    with iniconf.open(path) as cfg:
        with pytest.raises(error) as refused:
            add(cfg)
        assert refused.value.code in (-2, -3)
        assert not cfg.changed
    assert path.read_bytes() == expected("wrenfold.ini")


def test_an_alias_only_entry_is_added_without_a_table_entry(fixture: Callable[[str], Path]) -> None:
    path = fixture("wrenfold.ini")
    with iniconf.open(path) as cfg:
        cfg.add(Resource("GPIB0::9::INSTR", "psu", alias_only=True))
    assert path.read_bytes() == expected("wrenfold.ini").replace(b"NumAliases=3", b"NumAliases=4") + (
        b"Alias3='psu','GPIB0::9::INSTR'\n")


def test_force_adds_a_name_or_an_alias_again(fixture: Callable[[str], Path]) -> None:
    with iniconf.open(fixture("wrenfold.ini")) as cfg:
        cfg.add("GPIB0::22::INSTR", force=True)
        cfg.add("GPIB0::9::INSTR", "dmm", force=True)
        names = [r.name for r in cfg.resources]
        assert names.count("GPIB0::22::INSTR") == 2
        # The alias moves, as the tool's add --force moves it: one entry has it.
        assert cfg.resolve("dmm") == "GPIB0::9::INSTR"
        assert [r.name for r in cfg.resources if r.alias == "dmm"] == ["GPIB0::9::INSTR"]


def test_a_list_written_back_as_read_leaves_the_file_byte_for_byte(fixture: Callable[[str], Path]) -> None:
    path = fixture("wrenfold.ini")
    for _ in range(2):
        with iniconf.open(path) as cfg:
            cfg.replace_resources(cfg.resources)
            assert cfg.changed
        assert path.read_bytes() == expected("wrenfold.ini")


def test_text_that_is_not_utf8_comes_back_as_its_bytes(tmp_path: Path) -> None:
    path = tmp_path / "latin.ini"
    original = (FIXTURES / "wrenfold.ini").read_bytes().replace(b"'dmm'", b"'\xb5meter'")
    path.write_bytes(original)
    with iniconf.open(path) as cfg:
        assert cfg.resolve("\udcb5meter") == "GPIB0::22::INSTR"
        cfg.replace_resources(cfg.resources)
        cfg.add("GPIB0::9::INSTR", "µpsu")
    assert path.read_bytes() == original.replace(b"NumAliases=3", b"NumAliases=4").replace(
        b"NumOfResources=2", b"NumOfResources=3").replace(
        b"Static1=0\n", b"Static1=0\nName2=GPIB0::9::INSTR\nEnabled2=1\nStatic2=1\n") + (
        "Alias3='µpsu','GPIB0::9::INSTR'\n".encode())


@pytest.mark.parametrize(
    "records, error, where",
    [
        ([Resource("GPIB0::1::INSTR"), Resource("nonsense")], iniconf.InvalidResourceNameError, "resources[1].name"),
        ([Resource("GPIB0::1::INSTR", "o'clock")], iniconf.InvalidArgumentError, "resources[0]"),
        ([Resource("GPIB0::1::INSTR", "x" * 128)], iniconf.InvalidArgumentError, "resources[0].alias"),
        ([Resource("GPIB0::1::INSTR", "é" * 64)], iniconf.InvalidArgumentError, "resources[0].alias"),
        ([Resource("ASRL1::INSTR", serial=SerialSettings("COM\0"))], iniconf.InvalidArgumentError,
         "resources[0].serial.system_name"),
        ([Resource("GPIB0::1::INSTR"), ("GPIB0::2::INSTR", "")], TypeError, "resources[1]"),
    ],
)
def test_a_list_that_is_refused_changes_nothing(
    fixture: Callable[[str], Path], records: List[object], error: type, where: str
) -> None:
    path = fixture("wrenfold.ini")
    with iniconf.open(path) as cfg:
        before = cfg.resources
        with pytest.raises(error, match=r"^" + where.replace("[", r"\[").replace("]", r"\]")):
            cfg.replace_resources(records)  # type: ignore[arg-type]
        assert cfg.resources == before
        assert not cfg.changed
    assert path.read_bytes() == expected("wrenfold.ini")


# Each edit against the tool's command for it: the same bytes saved.
EDITS = [
    (lambda cfg: cfg.remove("dmm"), ["remove", "dmm"]),
    (lambda cfg: cfg.remove("GPIB-VXI0::MEMACC"), ["remove", "GPIB-VXI0::MEMACC"]),
    (lambda cfg: cfg.set_alias("GPIB0::5::INSTR", "supply"), ["alias", "GPIB0::5::INSTR", "supply"]),
    (lambda cfg: cfg.set_alias("GPIB0::5::INSTR", "dmm", force=True), ["alias", "GPIB0::5::INSTR", "dmm", "--force"]),
    (lambda cfg: cfg.set_alias("GPIB0::5::INSTR", "frame", force=True),
     ["alias", "GPIB0::5::INSTR", "frame", "--force"]),
    (lambda cfg: cfg.set_alias("VXI0::MEMACC", "crate"), ["alias", "VXI0::MEMACC", "crate"]),
    (lambda cfg: cfg.remove_alias("scope"), ["unalias", "scope"]),
    (lambda cfg: cfg.remove_alias("frame"), ["unalias", "frame"]),
    (lambda cfg: cfg.update("dmm", enabled=0), ["edit", "dmm", "--disable"]),
    (lambda cfg: cfg.update("ASRL1::INSTR", serial=SerialSettings(
        "COM1", 9600, 8, Parity.EVEN, StopBits.TWO, FlowControl.XON_XOFF)),
     ["edit", "ASRL1::INSTR", "--baud", "9600", "--parity", "even", "--stop-bits", "2", "--flow-control",
      "xon-xoff"]),
    (lambda cfg: cfg.update("GPIB-VXI0::24::INSTR", address=7, static=0),
     ["edit", "GPIB-VXI0::24::INSTR", "--address", "7", "--no-static"]),
]


@pytest.mark.parametrize("edit, command", EDITS, ids=[" ".join(c) for _, c in EDITS])
def test_each_edit_saves_what_the_tools_command_saves(
    fixture: Callable[[str], Path], tmp_path: Path, tool, edit, command: List[str]
) -> None:
    mine = fixture("wrenfold.ini")
    theirs = tmp_path / "tool.ini"
    shutil.copyfile(mine, theirs)
    with iniconf.open(mine) as cfg:
        edit(cfg)
    done = tool("--file", str(theirs), *command)
    assert done.returncode == 0, done.stderr
    assert mine.read_bytes() == theirs.read_bytes()
    assert mine.read_bytes() != expected("wrenfold.ini")


def test_an_alias_in_use_is_moved_only_by_force(fixture: Callable[[str], Path]) -> None:
    path = fixture("wrenfold.ini")
    with iniconf.open(path) as cfg:
        with pytest.raises(iniconf.ConflictError, match="already used by GPIB0::22::INSTR"):
            cfg.set_alias("GPIB0::5::INSTR", "DMM")
        with pytest.raises(iniconf.InvalidResourceNameError):
            cfg.set_alias("nonsense", "x")
        with pytest.raises(iniconf.InvalidArgumentError):
            cfg.set_alias("GPIB0::5::INSTR", "")
        assert not cfg.changed
    assert path.read_bytes() == expected("wrenfold.ini")
