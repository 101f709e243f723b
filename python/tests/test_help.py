# SPDX-License-Identifier: MIT
"""What help(iniconf) shows a user: the public modules, no private one."""

import pydoc
import re

import iniconf


def listed(section: str, text: str) -> list[str]:
    """The names that a section of pydoc's text lists, one a line."""
    found = re.search(rf"^{section}\n((?:    .*\n)+)", text, re.MULTILINE)
    return [] if found is None else [line.strip() for line in found.group(1).splitlines()]


def test_help_of_the_package_shows_no_private_module() -> None:
    text = pydoc.render_doc(iniconf, renderer=pydoc.plaintext)
    contents = listed("PACKAGE CONTENTS", text)
    assert "config" in contents and "visa" in contents
    shown = contents + listed("SUBMODULES", text)
    assert [name for name in shown if name.startswith("_")] == []
    assert "classify(name" in text  # and the package's own functions are still there
