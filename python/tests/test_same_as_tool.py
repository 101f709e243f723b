# SPDX-License-Identifier: MIT
"""The package and the tool carry out one set of rules: each operation of the
table runs once through ``iniconf`` and once through the package, each on its
own copy of the same file, and both must leave the same bytes and, for a
refusal, say the same words."""

from __future__ import annotations

import json
from pathlib import Path
from typing import Any, Callable, List, NamedTuple, Optional

import pytest

import iniconf
import iniconf.visa
from iniconf import Parity, Resource, SerialSettings

from conftest import FIXTURES

# wrenfold.ini with a resource's second alias and an alias-only entry of a
# name that has a table but no entry.
SECOND_ALIASES = (FIXTURES / "wrenfold.ini").read_bytes().replace(b"NumAliases=3", b"NumAliases=5") + (
    b"Alias3='meter','GPIB0::22::INSTR'\nAlias4='ghost','TCPIP0::127.0.0.1::5025::SOCKET'\n"
)


class Case(NamedTuple):
    id: str
    args: List[str]  # the tool's command and its arguments
    call: Callable[[iniconf.Config], Any]  # the same through the package
    refused: Optional[type] = None  # the package's exception, when the tool refuses it (exit 1 or 2)
    stdin: Optional[str] = None  # the tool's input


DOCUMENT = json.dumps({"format": "iniconf/1", "settings": {"srq_poll_time": 250},
                       "resources": [{"name": "GPIB0::1::INSTR", "alias": "dmm"}, {"name": "ASRL3::INSTR"}]})
REPEATING = DOCUMENT.replace('"ASRL3::INSTR"', '"ASRL3::INSTR", "alias": "DMM"')
KEEPING_ALIASES = json.dumps({"format": "iniconf/1", "resources": [{"name": "GPIB0::1::INSTR", "alias": "frame"}]})


CASES = [
    Case("add", ["add", "GPIB0::9::INSTR", "--alias", "psu"], lambda c: c.add("GPIB0::9::INSTR", "psu")),
    Case("add a serial resource", ["add", "ASRL5::INSTR", "--baud", "19200", "--parity", "even"],
         lambda c: c.add("ASRL5::INSTR", serial=SerialSettings(baud_rate=19200, parity=Parity.EVEN))),
    Case("add a dynamic resource", ["add", "GPIB0::9::INSTR", "--dynamic"],
         lambda c: c.add("GPIB0::9::INSTR", static=0)),
    Case("add a serial resource as a record", ["add", "ASRL5::INSTR", "--dynamic"],
         lambda c: c.add(Resource("ASRL5::INSTR"))),
    Case("add a memory-access name by its alias", ["add", "VXI0::MEMACC", "--alias", "crate"],
         lambda c: c.add("VXI0::MEMACC", "crate")),
    Case("add --force moves the alias", ["add", "GPIB0::9::INSTR", "--alias", "dmm", "--force"],
         lambda c: c.add("GPIB0::9::INSTR", "dmm", force=True)),
    Case("add --force moves an alias-only entry's alias", ["add", "GPIB0::9::INSTR", "--alias", "frame", "--force"],
         lambda c: c.add("GPIB0::9::INSTR", "frame", force=True)),
    Case("add --force adds a name again", ["add", "GPIB0::22::INSTR", "--force"],
         lambda c: c.add("GPIB0::22::INSTR", force=True)),
    Case("add of an alias in use", ["add", "GPIB0::9::INSTR", "--alias", "DMM"],
         lambda c: c.add("GPIB0::9::INSTR", "DMM"), iniconf.ConflictError),
    Case("add of a name in its table", ["add", "gpib0::22::instr"], lambda c: c.add("gpib0::22::instr"),
         iniconf.ConflictError),
    Case("add of an invalid name", ["add", "GPIB0::nonsense"], lambda c: c.add("GPIB0::nonsense"),
         iniconf.InvalidResourceNameError),
    Case("add of a memory-access name without an alias", ["add", "VXI0::MEMACC"], lambda c: c.add("VXI0::MEMACC"),
         iniconf.InvalidArgumentError),
    Case("add of an alias with a blank at its end", ["add", "GPIB0::9::INSTR", "--alias", "psu "],
         lambda c: c.add("GPIB0::9::INSTR", "psu "), iniconf.InvalidArgumentError),
    Case("remove by name", ["remove", "ASRL1::INSTR"], lambda c: c.remove("ASRL1::INSTR")),
    Case("remove by alias", ["remove", "Scope"], lambda c: c.remove("Scope")),
    Case("remove an alias-only entry", ["remove", "frame"], lambda c: c.remove("frame")),
    Case("alias", ["alias", "GPIB0::5::INSTR", "psu"], lambda c: c.set_alias("GPIB0::5::INSTR", "psu")),
    Case("alias replaces an alias", ["alias", "GPIB0::22::INSTR", "meter"],
         lambda c: c.set_alias("GPIB0::22::INSTR", "meter")),
    Case("alias of a name in no table", ["alias", "GPIB0::30::INSTR", "spare"],
         lambda c: c.set_alias("GPIB0::30::INSTR", "spare")),
    Case("alias --force", ["alias", "ASRL1::INSTR", "dmm", "--force"],
         lambda c: c.set_alias("ASRL1::INSTR", "dmm", force=True)),
    Case("alias in use", ["alias", "ASRL1::INSTR", "dmm"], lambda c: c.set_alias("ASRL1::INSTR", "dmm"),
         iniconf.ConflictError),
    Case("alias with a quote", ["alias", "ASRL1::INSTR", "it's"], lambda c: c.set_alias("ASRL1::INSTR", "it's"),
         iniconf.InvalidArgumentError),
    Case("unalias", ["unalias", "SCOPE"], lambda c: c.remove_alias("SCOPE")),
    Case("unalias of an alias-only entry", ["unalias", "frame"], lambda c: c.remove_alias("frame")),
    Case("edit", ["edit", "dmm", "--disable"], lambda c: c.update("dmm", enabled=0)),
    Case("import", ["import", "-"], lambda c: c.import_(DOCUMENT), stdin=DOCUMENT),
    Case("import of a document that repeats an alias", ["import", "-"], lambda c: c.import_(REPEATING),
         iniconf.DocumentError, stdin=REPEATING),
    Case("import of an alias that an entry it keeps has", ["import", "-"], lambda c: c.import_(KEEPING_ALIASES),
         iniconf.DocumentError, stdin=KEEPING_ALIASES),
]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
@pytest.mark.parametrize("name", ["wrenfold.ini", "second_aliases.ini"])
def test_the_package_and_the_tool_leave_the_same_bytes_and_say_the_same(
    tmp_path: Path, tool: Callable[..., Any], case: Case, name: str
) -> None:
    original = SECOND_ALIASES if name == "second_aliases.ini" else (FIXTURES / name).read_bytes()
    by_tool, by_package = tmp_path / "tool.ini", tmp_path / "package.ini"
    for path in (by_tool, by_package):
        path.write_bytes(original)
    said = tool("--file", str(by_tool), *case.args, input=case.stdin)
    with iniconf.open(by_package) as cfg:
        if case.refused is None:
            case.call(cfg)
        else:
            with pytest.raises(case.refused) as refusal:
                case.call(cfg)
    if case.refused is None:
        assert said.returncode == 0, said.stderr
    else:
        assert said.returncode in (1, 2)
        assert said.stderr.splitlines()[0] == f"iniconf: {refusal.value}"
        assert by_tool.read_bytes() == original
    assert by_package.read_bytes() == by_tool.read_bytes()


RESOLVED = [
    ("dmm", "GPIB0::22::INSTR"),
    ("meter", "GPIB0::22::INSTR"),  # a resource's second alias
    ("ghost", "TCPIP0::127.0.0.1::5025::SOCKET"),  # an alias-only entry
    ("FRAME", "GPIB-VXI0::MEMACC"),
]


@pytest.mark.parametrize("alias, name", RESOLVED, ids=[a for a, _ in RESOLVED])
def test_every_alias_the_tool_resolves_the_package_resolves_and_looks_up(
    tmp_path: Path, tool: Callable[..., Any], alias: str, name: str
) -> None:
    path = tmp_path / "wrenfold.ini"
    path.write_bytes(SECOND_ALIASES)
    said = tool("--file", str(path), "resolve", alias)
    assert (said.returncode, said.stdout) == (0, name + "\n")
    with iniconf.open(path) as cfg:
        assert cfg.resolve(alias) == name
        assert iniconf.visa.lookup(alias, cfg)[0] == name
    assert iniconf.visa.lookup(alias, str(path))[0] == name
    assert path.read_bytes() == SECOND_ALIASES
