"""The tool's document of a whole configuration: export, import, dry run."""

from __future__ import annotations

import copy
import json
from pathlib import Path
from typing import Any, Callable, Dict

import pytest

import iniconf
from conftest import FIXTURES, expected


def document(name: str = "bench3.json") -> Dict[str, Any]:
    return json.loads((FIXTURES / name).read_text())


def test_the_export_is_the_tools_document_to_the_byte(fixture: Callable[[str], Path]) -> None:
    with iniconf.open(fixture("bench3.ini")) as cfg:
        text = json.dumps(cfg.export(), indent=2, ensure_ascii=False) + "\n"
    assert text.encode() == expected("bench3.json")


def test_the_export_is_what_the_tool_prints(fixture: Callable[[str], Path], tool) -> None:
    for name in ("bench3.ini", "all_kinds.ini", "wrenfold.ini"):
        path = fixture(name)
        printed = tool("--file", str(path), "export")
        assert printed.returncode == 0, printed.stderr
        with iniconf.open(path) as cfg:
            assert json.dumps(cfg.export(), indent=2, ensure_ascii=False) + "\n" == printed.stdout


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


DRY_RUN = [
    'resource ASRL1::INSTR.serial: {"system_name":"COM1","baud_rate":19200,"data_bits":8,"parity":0,'
    '"stop_bits":10,"flow_control":0} -> {"system_name":" COM1 ","baud_rate":19200,"data_bits":7,"parity":2,'
    '"stop_bits":20,"flow_control":6}'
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
    printed = tool("--file", str(path), "import", "--dry-run", str(doc))
    assert printed.returncode == 0, printed.stderr
    with iniconf.open(path) as cfg:
        assert cfg.import_(doc.read_text(), dry_run=True) == printed.stdout.splitlines()


def _with(change: Callable[[Dict[str, Any]], object]) -> Dict[str, Any]:
    doc = copy.deepcopy(document())
    change(doc)
    return doc


# Documents the import refuses: the place of the value at fault, and why.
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
    (_with(lambda d: d["resources"][2].update(name="nonsense")), "$.resources[2].name",
     "not a valid resource name: nonsense"),
    (_with(lambda d: d["resources"][0].pop("name")), "$.resources[0].name", "missing"),
    (_with(lambda d: d["resources"][0].update(name=7)), "$.resources[0].name", "expected a string"),
    (_with(lambda d: d["resources"][0].update(alias="x" * 128)), "$.resources[0].alias",
     "longer than 127 characters"),
    (_with(lambda d: d["resources"][0].update(alias="o'clock")), "$.resources[0].alias",
     "an alias cannot hold a single quote"),
    (_with(lambda d: d["resources"][0].update(alias=" dmm")), "$.resources[0].alias",
     "an alias cannot begin or end with a blank"),
    (_with(lambda d: d["resources"][0].update(speed=1)), "$.resources[0].speed", "unknown field"),
    (_with(lambda d: d["resources"][0].update(address=3)), "$.resources[0].address",
     "only a GPIB-VXI resource has an address"),
    (_with(lambda d: d["resources"][0].update(serial={})), "$.resources[0].serial", "only an ASRL resource has one"),
    (_with(lambda d: d["resources"][2]["serial"].update(parity="even")), "$.resources[2].serial.parity",
     "expected an unsigned 32-bit number"),
    (_with(lambda d: d["resources"][2]["serial"].update(echo=0)), "$.resources[2].serial.echo", "unknown field"),
    (_with(lambda d: d["alias_only"][0].update(alias="")), "$.alias_only[0].alias",
     "an alias-only entry needs its alias"),
    (_with(lambda d: d["alias_only"][0].pop("alias")), "$.alias_only[0].alias", "missing"),
    (_with(lambda d: d["alias_only"][0].update(enabled=1)), "$.alias_only[0].enabled", "unknown field"),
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


def test_the_tool_refuses_the_same_documents_in_the_same_words(fixture: Callable[[str], Path], tmp_path: Path,
                                                              tool) -> None:
    path = fixture("wrenfold.ini")
    for doc, field, why in REFUSED:
        printed = tool("--file", str(path), "import", "-", input=json.dumps(doc))
        assert printed.returncode == 1
        assert printed.stderr == f"iniconf: not a configuration document: {field}: {why}\n"


def test_text_that_is_not_json_is_refused(fixture: Callable[[str], Path]) -> None:
    with iniconf.open(fixture("wrenfold.ini")) as cfg:
        with pytest.raises(iniconf.DocumentError) as refused:
            cfg.import_('{"format": "iniconf/1",')
        assert refused.value.field == "$"
