# SPDX-License-Identifier: MIT
"""The tool's document of a whole configuration: export, import, dry run."""

from __future__ import annotations

import copy
import json
import os
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional, Tuple

import pytest

import iniconf
from conftest import FIXTURES, expected

Edits = Optional[List[Tuple[bytes, bytes]]]


def document(name: str = "bench3.json") -> Dict[str, Any]:
    return json.loads((FIXTURES / name).read_text())


def printed(doc: Dict[str, Any]) -> str:
    """A document as the tool prints it."""
    return json.dumps(doc, indent=2, ensure_ascii=False) + "\n"


def edited(text: bytes, edits: List[Tuple[bytes, bytes]]) -> bytes:
    for old, new in edits:
        assert text.count(old) == 1, old
        text = text.replace(old, new)
    return text


def aged(path: Path) -> Tuple[int, int]:
    """Gives the file a time long past, and returns what tells whether it
    is written again: a save replaces it whole."""
    os.utime(path, ns=(10**18, 10**18))
    after = os.stat(path)
    return after.st_ino, after.st_mtime_ns


def identity(path: Path) -> Tuple[int, int]:
    after = os.stat(path)
    return after.st_ino, after.st_mtime_ns


@pytest.mark.parametrize("name", ["bench3", "wrenfold", "ansi_text"])
def test_the_export_is_the_tools_document_to_the_byte(fixture: Callable[[str], Path], name: str) -> None:
    with iniconf.open(fixture(f"{name}.ini")) as cfg:
        text = printed(cfg.export())
    assert text.encode() == expected(f"{name}.json")


def test_the_export_is_what_the_tool_prints(fixture: Callable[[str], Path], tool) -> None:
    for name in ("bench3.ini", "all_kinds.ini", "wrenfold.ini", "ansi_text.ini"):
        path = fixture(name)
        exported = tool("--file", str(path), "export")
        assert exported.returncode == 0, exported.stderr
        with iniconf.open(path) as cfg:
            assert printed(cfg.export()) == exported.stdout


def test_an_import_into_an_empty_file_exports_the_same_document(tmp_path: Path) -> None:
    path = tmp_path / "empty.ini"
    path.write_bytes(b"")
    with iniconf.open(path) as cfg:
        cfg.import_((FIXTURES / "bench3.json").read_text())
    with iniconf.open(path) as cfg:
        assert cfg.export() == document()


def test_an_import_writes_what_the_tools_import_writes(tmp_path: Path) -> None:
    path = tmp_path / "new.ini"
    with iniconf.open(path, create=True) as cfg:
        changes = cfg.import_((FIXTURES / "bench3.json").read_bytes())
    assert path.read_bytes() == expected("bench3_imported.ini")
    assert changes[:3] == ["settings.sync_all_socket: (none) -> 0", "settings.sync_all_vxi11: (none) -> 1",
                           "boards.1: true -> false"]


def test_text_that_is_not_utf8_goes_through_the_document_and_back(fixture: Callable[[str], Path],
                                                                  tmp_path: Path) -> None:
    # Latin-1 bytes, as a Windows program on an ANSI code page writes them.
    path = fixture("ansi_text.ini")
    with iniconf.open(path) as cfg:
        doc = cfg.export()
    assert doc["resources"][0]["alias"] == {"latin1": "Waage K\u00fcche"}
    assert doc["resources"][0]["serial"]["system_name"] == {"latin1": "P\u00f6rt 1"}
    assert doc["alias_only"] == [{"name": "VXI0::MEMACC", "alias": {"latin1": "m\u00e9moire"}}]
    station = tmp_path / "station7.ini"
    station.write_bytes(b"")
    with iniconf.open(station) as cfg:
        cfg.import_(printed(doc))
    assert station.read_bytes() == (
        b"[TCPIP-RSRCS]\nSynchronizeAllSocket=0\nSynchronizeAllVxi11=1\nNumOfResources=0\n\n"
        b"[ALIASES]\nAlias0='Waage K\xfcche','ASRL1::INSTR'\nAlias1='m\xe9moire','VXI0::MEMACC'\nNumAliases=2\n\n"
        b"[ASRL-RSRC-ALIAS]\nName0=ASRL1::INSTR\nEnabled0=1\nStatic0=1\nSystemName0=P\xf6rt 1\nBaudRate0=9600\n"
        b"DataBits0=8\nParity0=0\nStopBits0=10\nFlowCtrl0=0\nNumOfResources=1\n")


@pytest.mark.parametrize("name", ["wrenfold.ini", "all_kinds.ini", "bench3.ini", "ansi_text.ini", "hand_written.ini"])
def test_the_files_own_document_writes_nothing(fixture: Callable[[str], Path], name: str) -> None:
    # Not even a file whose sections a write of the list would lay out anew.
    path = fixture(name)
    with iniconf.open(path) as cfg:
        doc = cfg.export()
    before = aged(path)
    with iniconf.open(path) as cfg:
        assert cfg.import_(doc) == []
    assert identity(path) == before
    assert path.read_bytes() == expected(name)


DRY_RUN = [
    'resource ASRL1::INSTR.serial.system_name: "COM1" -> " COM1 "',
    "resource ASRL1::INSTR.serial.data_bits: 8 -> 7",
    "resource ASRL1::INSTR.serial.parity: 0 -> 2",
    "resource ASRL1::INSTR.serial.stop_bits: 10 -> 20",
    "resource ASRL1::INSTR.serial.flow_control: 0 -> 6",
]


def test_a_dry_run_tells_what_would_change_and_changes_nothing(fixture: Callable[[str], Path]) -> None:
    path = fixture("wrenfold.ini")
    with iniconf.open(path) as cfg:
        before = cfg.export()
        assert cfg.import_(document(), dry_run=True) == DRY_RUN
        assert cfg.export() == before
        assert not cfg.changed
        assert cfg.import_(cfg.export(), dry_run=True) == []
    assert path.read_bytes() == expected("wrenfold.ini")


def test_a_dry_run_says_what_the_tools_dry_run_says(fixture: Callable[[str], Path], tool) -> None:
    path = fixture("all_kinds.ini")
    doc = FIXTURES / "bench3.json"
    said = tool("--file", str(path), "import", "--dry-run", str(doc))
    assert said.returncode == 0, said.stderr
    with iniconf.open(path) as cfg:
        assert cfg.import_(doc.read_text(), dry_run=True) == said.stdout.splitlines()


def _with(change: Callable[[Dict[str, Any]], object], name: str = "bench3.json") -> Dict[str, Any]:
    doc = copy.deepcopy(document(name))
    change(doc)
    return doc


def _only(**parts: Any) -> Dict[str, Any]:
    return {"format": "iniconf/1", **parts}


WRENFOLD = document("wrenfold.json")

TABLES = (
    b"[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::22::INSTR\nEnabled0=1\nStatic0=1\nName1=GPIB0::5::INSTR\n"
    b"Enabled1=0\nStatic1=0\n\n[ASRL-RSRC-ALIAS]\nNumOfResources=1\nName0=ASRL1::INSTR\nEnabled0=1\nStatic0=1\n"
    b"SystemName0=COM1\nBaudRate0=19200\nDataBits0=8\nParity0=0\nStopBits0=10\nFlowCtrl0=0\n\n"
    b"[GPIB-VXI-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB-VXI0::24::INSTR\nEnabled0=1\nStatic0=1\nAddress0=24\n\n"
)


def _serial(doc: Dict[str, Any], **fields: Any) -> Dict[str, Any]:
    doc = copy.deepcopy(doc)
    doc["resources"][2]["serial"].update(fields)
    return doc


# Documents imported onto wrenfold.ini: what each does to the file's bytes
# (None: the file is not written at all).
PARTIAL: List[Tuple[str, Dict[str, Any], Edits]] = [
    ("settings only", _only(settings={"srq_poll_time": 9}), [(b"SRQPollTime=500", b"SRQPollTime=9")]),
    ("boards only", _only(boards={"1": True, "150": False}), [(b"Board1=0\n", b"Board1=1\nBoard150=0\n")]),
    ("no resources at all", _only(resources=[]), [
        (TABLES, b""),
        (b"NumOfResources=1\nName0=TCPIP0::192.168.1.20::inst0::INSTR\nEnabled0=1\n", b"NumOfResources=0\n"),
        (b"NumAliases=3\nAlias0='dmm','GPIB0::22::INSTR'\nAlias1='scope','TCPIP0::192.168.1.20::inst0::INSTR'\n",
         b"NumAliases=1\n"),
        (b"Alias2='frame'", b"Alias0='frame'"),
    ]),
    ("no alias-only entries", _only(alias_only=[]),
     [(b"NumAliases=3", b"NumAliases=2"), (b"Alias2='frame','GPIB-VXI0::MEMACC'\n", b"")]),
    ("other alias-only entries", _only(alias_only=[{"name": "VXI0::MEMACC", "alias": "mem"}]),
     [(b"Alias2='frame','GPIB-VXI0::MEMACC'", b"Alias2='mem','VXI0::MEMACC'")]),
    ("the tables, keeping the alias-only entries",
     _only(boards=WRENFOLD["boards"], resources=[dict(WRENFOLD["resources"][0], alias="meter"),
                                                 *WRENFOLD["resources"][1:]]),
     [(b"Alias0='dmm'", b"Alias0='meter'")]),
    ("serial settings in words", _serial(WRENFOLD, parity="even", stop_bits="1.5", flow_control="rts-cts"),
     [(b"Parity0=0\nStopBits0=10\nFlowCtrl0=0", b"Parity0=2\nStopBits0=15\nFlowCtrl0=2")]),
    ("a serial number in text", _serial(WRENFOLD, stop_bits="20", flow_control="0x6"),
     [(b"StopBits0=10\nFlowCtrl0=0", b"StopBits0=20\nFlowCtrl0=6")]),
    ("bytes that are not UTF-8", _only(alias_only=[{"name": "VXI0::MEMACC", "alias": {"latin1": "K\u00fcche"}}]),
     [(b"Alias2='frame','GPIB-VXI0::MEMACC'", b"Alias2='K\xfcche','VXI0::MEMACC'")]),
    ("a flagged board the file lacks", _only(boards={"150": True}), [(b"Board1=0\n", b"Board1=0\nBoard150=1\n")]),
    ("the file's own document", WRENFOLD, None),
    ("settings as the file has them", _only(settings={"srq_poll_time": 500}), None),
    ("words for the codes the file has", _serial(WRENFOLD, parity="none", stop_bits="1"), None),
    ("nothing but the format", _only(), None),
]


@pytest.mark.parametrize("doc, edits", [c[1:] for c in PARTIAL], ids=[c[0] for c in PARTIAL])
def test_an_import_replaces_only_what_the_document_holds(
    fixture: Callable[[str], Path], doc: Dict[str, Any], edits: Edits
) -> None:
    path = fixture("wrenfold.ini")
    before = aged(path)
    with iniconf.open(path) as cfg:
        cfg.import_(doc)
    assert path.read_bytes() == edited(expected("wrenfold.ini"), edits or [])
    if edits is None:
        assert identity(path) == before


@pytest.mark.parametrize("doc", [c[1] for c in PARTIAL], ids=[c[0] for c in PARTIAL])
def test_an_import_and_its_dry_run_do_what_the_tools_do(
    fixture: Callable[[str], Path], tmp_path: Path, doc: Dict[str, Any], tool
) -> None:
    source = tmp_path / "doc.json"
    source.write_text(json.dumps(doc))
    by_tool = fixture("wrenfold.ini")
    said = tool("--file", str(by_tool), "import", "--dry-run", str(source))
    assert said.returncode == 0, said.stderr
    assert tool("--file", str(by_tool), "import", str(source)).returncode == 0
    path = tmp_path / "by_package.ini"
    path.write_bytes(expected("wrenfold.ini"))
    with iniconf.open(path) as cfg:
        lines = cfg.import_(doc, dry_run=True)
        assert lines == (said.stdout.splitlines() if said.stdout != "no changes\n" else [])
        assert cfg.import_(doc) == lines
    assert path.read_bytes() == by_tool.read_bytes()


# The settings that a write of the list writes, as the file has them.
TCPIP = b"[TCPIP-RSRCS]\nSynchronizeAllSocket=0\nSynchronizeAllVxi11=1\nNumOfResources=0\n\n"
GPIB_TWO = TCPIP + b"[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::1::INSTR\nEnabled0=1\nName1=GPIB0::2::INSTR\n"

# What a dry run says: what changes in meaning, the file's before the
# document's.
MEANINGS: List[Tuple[str, bytes, Dict[str, Any], List[str]]] = [
    ("a board the file lacks is flagged", b"[GPIB-CONFIG]\nBoard3=1\n", _only(boards={"7": True}), []),
    ("boards in number order", b"[GPIB-CONFIG]\nBoard10=0\nBoard2=0\nBoard150=1\n",
     _only(boards={"150": True, "10": True, "2": True, "3": False}),
     ["boards.2: false -> true", "boards.3: true -> false", "boards.10: false -> true"]),
    ("only the serial field that differs",
     TCPIP + b"[ASRL-RSRC-ALIAS]\nNumOfResources=1\nName0=ASRL1::INSTR\nEnabled0=1\nStatic0=0\nSystemName0=COM1\n"
     b"BaudRate0=9600\nDataBits0=8\nParity0=0\nStopBits0=10\nFlowCtrl0=0\n",
     _only(resources=[{"name": "ASRL1::INSTR", "serial": {"system_name": "COM1", "baud_rate": 19200}}]),
     ["resource ASRL1::INSTR.serial.baud_rate: 9600 -> 19200"]),
    ("resources and aliases by name",
     GPIB_TWO + b"[ALIASES]\nNumAliases=2\nAlias0='dmm','GPIB0::1::INSTR'\nAlias1='mem','VXI0::MEMACC'\n",
     _only(resources=[{"name": "GPIB0::3::INSTR"}, {"name": "GPIB0::1::INSTR", "alias": "meter"}],
           alias_only=[{"name": "VXI0::MEMACC", "alias": "m2"}]),
     ["- resource GPIB0::2::INSTR", 'resource GPIB0::1::INSTR.alias: "dmm" -> "meter"',
      "+ resource GPIB0::3::INSTR",
      "- alias-only VXI0::MEMACC (alias mem)", "+ alias-only VXI0::MEMACC (alias m2)"]),
    ("a name the file has twice",
     TCPIP + b"[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::1::INSTR\nEnabled0=1\nName1=GPIB0::1::INSTR\n"
     b"Enabled1=1\n",
     _only(resources=[{"name": "GPIB0::1::INSTR", "enabled": 0}]),
     ["- resource GPIB0::1::INSTR (entry 2)", "resource GPIB0::1::INSTR.enabled: 1 -> 0"]),
    ("text that is not UTF-8",
     TCPIP + b"[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::1::INSTR\nEnabled0=1\n\n"
     b"[ALIASES]\nNumAliases=2\nAlias0='K\xfcche','GPIB0::1::INSTR'\nAlias1='m\xe9moire','VXI0::MEMACC'\n",
     _only(resources=[{"name": "GPIB0::1::INSTR", "alias": "meter"}],
           alias_only=[{"name": "VXI0::MEMACC", "alias": {"latin1": "\u00b5"}}]),
     ['resource GPIB0::1::INSTR.alias: {"latin1":"K\u00fcche"} -> "meter"',
      "- alias-only VXI0::MEMACC (alias m\udce9moire)", "+ alias-only VXI0::MEMACC (alias \udcb5)"]),
]


@pytest.mark.parametrize("text, doc, lines", [c[1:] for c in MEANINGS], ids=[c[0] for c in MEANINGS])
def test_a_dry_run_tells_what_changes_in_meaning(
    tmp_path: Path, text: bytes, doc: Dict[str, Any], lines: List[str]
) -> None:
    path = tmp_path / "station.ini"
    path.write_bytes(text)
    with iniconf.open(path) as cfg:
        assert cfg.import_(doc, dry_run=True) == lines
    assert path.read_bytes() == text


@pytest.mark.parametrize("text, doc, lines", [c[1:] for c in MEANINGS], ids=[c[0] for c in MEANINGS])
def test_the_tools_dry_run_tells_the_same(
    tmp_path: Path, text: bytes, doc: Dict[str, Any], lines: List[str], tool
) -> None:
    path = tmp_path / "station.ini"
    path.write_bytes(text)
    source = tmp_path / "doc.json"
    source.write_text(json.dumps(doc))
    said = tool("--file", str(path), "import", "--dry-run", str(source))
    assert said.returncode == 0, said.stderr
    assert said.stdout == ("".join(f"{line}\n" for line in lines) or "no changes\n")


# Documents the import refuses onto wrenfold.ini: the place of the value at
# fault, and why.
REFUSED = [
    (_with(lambda d: d.update(format="iniconf/2")), "$.format", 'expected "iniconf/1"'),
    (_with(lambda d: d.pop("format")), "$.format", 'expected "iniconf/1"'),
    (_with(lambda d: d.update(comment="bench 3")), "$.comment", "unknown field"),
    (_with(lambda d: d["settings"].update(srq_poll=1)), "$.settings.srq_poll", "unknown field"),
    (_with(lambda d: d["settings"].update(srq_poll_time=-1)), "$.settings.srq_poll_time",
     "expected an unsigned 32-bit number"),
    (_with(lambda d: d["settings"].update(srq_poll_time=1 << 32)), "$.settings.srq_poll_time",
     "expected an unsigned 32-bit number"),
    (_with(lambda d: d["settings"].update(srq_poll_time=2.5)), "$.settings.srq_poll_time",
     "expected an unsigned 32-bit number"),
    (_with(lambda d: d["settings"].update(srq_poll_time=True)), "$.settings.srq_poll_time",
     "expected an unsigned 32-bit number"),
    (_with(lambda d: d.update(settings=[])), "$.settings", "expected an object"),
    (_with(lambda d: d["boards"].update({"01": True})), "$.boards.01", "expected a board number"),
    (_with(lambda d: d["boards"].update({"65536": True})), "$.boards.65536", "expected a board number"),
    (_with(lambda d: d["boards"].update({"2": 1})), "$.boards.2", "expected true or false"),
    (_with(lambda d: d.update(resources={})), "$.resources", "expected an array"),
    (_with(lambda d: d["resources"].append("GPIB0::1::INSTR")), "$.resources[5]", "expected an object"),
    # The resources are checked whole before the alias-only entries.
    (_with(lambda d: (d.update(alias_only={}), d["resources"][1].update(name=""))), "$.resources[1].name",
     "not a valid resource name: "),
    (_with(lambda d: d["resources"][2].update(name="nonsense")), "$.resources[2].name",
     "not a valid resource name: nonsense"),
    (_with(lambda d: d["resources"][0].pop("name")), "$.resources[0].name", "missing"),
    (_with(lambda d: d["resources"][0].update(speed=1)), "$.resources[0].speed", "unknown field"),
    (_with(lambda d: d["resources"][0].update(address=3)), "$.resources[0].address",
     "only a GPIB-VXI resource has an address"),
    (_with(lambda d: d["resources"][0].update(serial={})), "$.resources[0].serial", "only an ASRL resource has one"),
    (_with(lambda d: d["resources"][2]["serial"].update(echo=0)), "$.resources[2].serial.echo", "unknown field"),
    (_with(lambda d: d["alias_only"][0].update(alias="")), "$.alias_only[0].alias",
     "an alias-only entry needs its alias"),
    (_with(lambda d: d["alias_only"][0].pop("alias")), "$.alias_only[0].alias", "missing"),
    (_with(lambda d: d["alias_only"][0].update(enabled=1)), "$.alias_only[0].enabled", "unknown field"),
    # Text: a string, or the bytes of a latin1 object; no NUL, at most 127 bytes.
    (_with(lambda d: d["resources"][0].update(name=7)), "$.resources[0].name",
     'expected a string, or {"latin1": a string of characters up to U+00FF}'),
    (_with(lambda d: d["resources"][0].update(alias={"latin1": "\u20ac"})), "$.resources[0].alias",
     'expected a string, or {"latin1": a string of characters up to U+00FF}'),
    (_with(lambda d: d["resources"][0].update(alias={"latin1": "dmm", "utf8": "dmm"})), "$.resources[0].alias",
     'expected a string, or {"latin1": a string of characters up to U+00FF}'),
    (_with(lambda d: d["resources"][0].update(alias="x" * 128)), "$.resources[0].alias",
     "longer than 127 characters"),
    (_with(lambda d: d["resources"][0].update(alias="\u00e9" * 64)), "$.resources[0].alias",
     "longer than 127 characters"),
    (_with(lambda d: d["resources"][2]["serial"].update(system_name={"latin1": "\u00ff" * 128})),
     "$.resources[2].serial.system_name", "longer than 127 characters"),
    (_with(lambda d: d["resources"][0].update(name="GPIB0::22::INSTR\0x")), "$.resources[0].name",
     "holds a NUL character"),
    (_with(lambda d: d["resources"][0].update(alias="\0" + "x" * 127)), "$.resources[0].alias",
     "holds a NUL character"),
    (_with(lambda d: d["alias_only"][0].update(alias={"latin1": "fr\0me"})), "$.alias_only[0].alias",
     "holds a NUL character"),
    (_with(lambda d: d["resources"][2]["serial"].update(system_name="COM\0")), "$.resources[2].serial.system_name",
     "holds a NUL character"),
    (_with(lambda d: d["resources"][0].update(alias="o'clock")), "$.resources[0].alias",
     "an alias cannot hold a single quote"),
    (_with(lambda d: d["resources"][0].update(alias=" dmm")), "$.resources[0].alias",
     "an alias cannot begin or end with a blank"),
    # Serial settings: a code, or the word the tool shows for it.
    (_with(lambda d: d["resources"][2]["serial"].update(parity="evn")), "$.resources[2].serial.parity",
     "expected none, odd, even, mark, space, or a number"),
    (_with(lambda d: d["resources"][2]["serial"].update(stop_bits="one")), "$.resources[2].serial.stop_bits",
     "expected 1, 1.5, 2, or a number"),
    (_with(lambda d: d["resources"][2]["serial"].update(flow_control="xon")), "$.resources[2].serial.flow_control",
     "expected none, xon-xoff, rts-cts, dtr-dsr, or a number"),
    (_with(lambda d: d["resources"][2]["serial"].update(parity=-1)), "$.resources[2].serial.parity",
     "expected an unsigned 32-bit number"),
    # A name given to two table entries, an alias given to two entries,
    # whatever their case, the file's entries that the import keeps
    # included.
    (_with(lambda d: d["resources"][1].update(name="gpib0::22::instr")), "$.resources[1].name",
     "the name gpib0::22::instr is also that of $.resources[0]"),
    (_with(lambda d: d["resources"][1].update(alias="DMM")), "$.resources[1].alias",
     "the alias DMM is also that of $.resources[0]"),
    (_with(lambda d: d["alias_only"][0].update(alias="scope")), "$.alias_only[0].alias",
     "the alias scope is also that of $.resources[4]"),
    (_with(lambda d: d["alias_only"].append({"name": "VXI0::MEMACC", "alias": "Frame"})), "$.alias_only[1].alias",
     "the alias Frame is also that of $.alias_only[0]"),
    (_with(lambda d: (d.pop("alias_only"), d["resources"][1].update(alias="frame"))), "$.resources[1].alias",
     "the alias frame is also that of the file's entry of GPIB-VXI0::MEMACC, which the document leaves as it is"),
    (_with(lambda d: (d.pop("resources"), d["alias_only"][0].update(alias="dmm"))), "$.alias_only[0].alias",
     "the alias dmm is also that of the file's entry of GPIB0::22::INSTR, which the document leaves as it is"),
    # Among the document's own entries first, then with the file's.
    (_with(lambda d: (d.pop("resources"), d["alias_only"].append({"name": "VXI0::MEMACC", "alias": "dmm"}),
                      d["alias_only"][0].update(alias="dmm"))), "$.alias_only[1].alias",
     "the alias dmm is also that of $.alias_only[0]"),
]


@pytest.mark.parametrize("doc, field, why", REFUSED, ids=[f"{f}: {w}" for _, f, w in REFUSED])
def test_a_document_is_checked_whole_before_anything_changes(
    fixture: Callable[[str], Path], doc: Dict[str, Any], field: str, why: str
) -> None:
    path = fixture("wrenfold.ini")
    with iniconf.open(path) as cfg:
        for dry_run in (True, False):
            with pytest.raises(iniconf.DocumentError) as refused:
                cfg.import_(doc, dry_run=dry_run)
            assert (refused.value.field, str(refused.value)) == (field, f"not a configuration document: {field}: {why}")
            assert refused.value.code == -3
        assert not cfg.changed
    assert path.read_bytes() == expected("wrenfold.ini")


def test_the_tool_refuses_the_same_documents_in_the_same_words(fixture: Callable[[str], Path], tool) -> None:
    path = fixture("wrenfold.ini")
    for doc, field, why in REFUSED:
        said = tool("--file", str(path), "import", "-", input=json.dumps(doc))
        assert said.returncode == 1
        assert said.stderr == f"iniconf: not a configuration document: {field}: {why}\n"
    assert path.read_bytes() == expected("wrenfold.ini")


def test_text_that_is_not_json_is_refused(fixture: Callable[[str], Path]) -> None:
    with iniconf.open(fixture("wrenfold.ini")) as cfg:
        with pytest.raises(iniconf.DocumentError) as refused:
            cfg.import_('{"format": "iniconf/1",')
        assert refused.value.field == "$"


REPEATED_KEYS = [
    ('{"format": "iniconf/1", "settings": {"srq_poll_time": 1, "srq_poll_time": 2}}', "$.settings.srq_poll_time"),
    ('{"format": "iniconf/1", "resources": [{"name": "GPIB0::1::INSTR"},'
     ' {"name": "GPIB0::2::INSTR", "alias": "a", "alias": "b"}]}', "$.resources[1].alias"),
    # The first in the document's order, however deep.
    ('{"format": "iniconf/1", "settings": {"start_debug": 1, "start_debug": 0}, "format": "iniconf/1"}',
     "$.settings.start_debug"),
    ('{"format": "iniconf/1", "format": "iniconf/1", "settings": {"start_debug": 1, "start_debug": 0}}', "$.format"),
]


@pytest.mark.parametrize("text, field", REPEATED_KEYS, ids=[f for _, f in REPEATED_KEYS])
def test_a_key_given_twice_is_refused_with_its_path_as_the_tool_refuses_it(
    fixture: Callable[[str], Path], tool, text: str, field: str
) -> None:
    path = fixture("wrenfold.ini")
    why = "the key is given twice in its object"
    with iniconf.open(path) as cfg:
        with pytest.raises(iniconf.DocumentError) as refused:
            cfg.import_(text)
        assert (refused.value.field, str(refused.value)) == (field, f"not a configuration document: {field}: {why}")
    said = tool("--file", str(path), "import", "-", input=text)
    assert (said.returncode, said.stderr) == (1, f"iniconf: not a configuration document: {field}: {why}\n")
    assert path.read_bytes() == expected("wrenfold.ini")


@pytest.mark.parametrize("depth", [100, 100_000])
def test_a_deeply_nested_document_is_a_document_error(fixture: Callable[[str], Path], depth: int) -> None:
    with iniconf.open(fixture("wrenfold.ini")) as cfg:
        for text in ("[" * depth + "]" * depth, '{"format": "iniconf/1", "settings": ' + '{"a": ' * depth + "1" + "}" * depth + "}"):
            with pytest.raises(iniconf.DocumentError):
                cfg.import_(text)
        assert not cfg.changed


def test_a_document_larger_than_the_limit_is_refused(fixture: Callable[[str], Path], monkeypatch) -> None:
    from iniconf import transfer

    text = json.dumps({"format": "iniconf/1", "settings": {"srq_poll_time": 250}})
    monkeypatch.setattr(transfer, "DOCUMENT_LIMIT", len(text) - 1)
    with iniconf.open(fixture("wrenfold.ini")) as cfg:
        for given in (text, text.encode()):
            with pytest.raises(iniconf.DocumentError) as refused:
                cfg.import_(given)
            assert refused.value.field == "$" and "larger than" in str(refused.value)
        monkeypatch.setattr(transfer, "DOCUMENT_LIMIT", len(text))
        assert cfg.import_(text) == ["settings.srq_poll_time: 500 -> 250"]
