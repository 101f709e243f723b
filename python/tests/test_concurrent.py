# SPDX-License-Identifier: MIT
"""The package and a C program changing one configuration at once: each
save applies its own changes to what the other saved, judged by the bytes
of the file."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path
from typing import List

import pytest

import iniconf

ONE, TWO, THREE = "GPIB0::1::INSTR", "GPIB0::2::INSTR", "GPIB0::3::INSTR"


def bench(enabled: str, aliases: List[str], srq_poll_time: int = 500) -> bytes:
    """Three GPIB resources as the library writes them, with each one's
    enabled flag and the alias list's entries in order."""
    text = f"[GPIB-CONFIG]\nSRQPollTime={srq_poll_time}\n\n[GPIB-RSRC-ALIAS]\nNumOfResources=3\n"
    for i, flag in enumerate(enabled):
        text += f"Name{i}=GPIB0::{i + 1}::INSTR\nEnabled{i}={flag}\nStatic{i}=0\n"
    text += "\n[TCPIP-RSRCS]\nSynchronizeAllSocket=0\nSynchronizeAllVxi11=1\nNumOfResources=0\n\n[ALIASES]\n"
    text += f"NumAliases={len(aliases)}\n" + "".join(f"Alias{i}={a}\n" for i, a in enumerate(aliases))
    return text.encode()


@pytest.fixture
def editor() -> str:
    """The C program of the C suite that edits the machine's configuration
    through the library's functions (tests/config_editor.c)."""
    path = os.environ.get("INICONF_EDITOR")
    if not path:
        pytest.skip("INICONF_EDITOR names no editor program")
    return path


class Paused:
    """The editor run up to its "pause": it has opened the file and made
    its changes, and closes when let go."""

    def __init__(self, editor: str, *ops: str) -> None:
        self.process = subprocess.Popen([editor, *ops, "pause"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        assert self.process.stdout is not None
        assert self.process.stdout.readline() == "paused\n"

    def close(self) -> None:
        out, _ = self.process.communicate("\n")
        assert (self.process.returncode, out) == (0, "0\n")


def run_editor(editor: str, *ops: str) -> None:
    done = subprocess.run([editor, *ops], capture_output=True, text=True, check=False)
    assert (done.returncode, done.stdout) == (0, "0\n"), done.stderr


@pytest.mark.parametrize("program_last", [True, False], ids=["the program saves last", "the package saves last"])
def test_an_alias_moved_by_both_at_once_names_one_resource(editor: str, machine_file: Path,
                                                          program_last: bool) -> None:
    # The program moves dmm to GPIB0::2, the package to GPIB0::3: the later
    # save has it where it put it, and the other resource has no alias.
    machine_file.parent.mkdir(parents=True)
    machine_file.write_bytes(bench("111", ["'dmm','GPIB0::1::INSTR'"]))
    program_moves = ("read", "alias", TWO, "dmm", "write")
    if program_last:
        program = Paused(editor, *program_moves)
        with iniconf.open() as cfg:
            cfg.set_alias(THREE, "dmm", force=True)
        program.close()
    else:
        with iniconf.open() as cfg:
            run_editor(editor, *program_moves)
            cfg.set_alias(THREE, "dmm", force=True)
    expected = "'dmm','GPIB0::2::INSTR'" if program_last else "'dmm','GPIB0::3::INSTR'"
    assert machine_file.read_bytes() == bench("111", [expected])


@pytest.mark.parametrize("program_last", [True, False], ids=["the program saves last", "the package saves last"])
def test_an_alias_of_a_name_no_list_holds_is_kept_beside_a_list_change(editor: str, machine_file: Path,
                                                                      program_last: bool) -> None:
    # The program adds the alias scope for "myScope" (item 9 takes any
    # name) while the package disables GPIB0::1 and sets the poll time.
    machine_file.parent.mkdir(parents=True)
    machine_file.write_bytes(bench("111", ["'dmm','GPIB0::1::INSTR'"]))
    program_adds = ("add", "myScope", "scope")
    if program_last:
        program = Paused(editor, *program_adds)
        with iniconf.open() as cfg:
            cfg.update(ONE, enabled=0)
            cfg.settings.srq_poll_time = 250
        program.close()
    else:
        with iniconf.open() as cfg:
            run_editor(editor, *program_adds)
            cfg.update(ONE, enabled=0)
            cfg.settings.srq_poll_time = 250
    assert machine_file.read_bytes() == bench("011", ["'dmm','GPIB0::1::INSTR'", "'scope','myScope'"], 250)
