# SPDX-License-Identifier: MIT
"""What every test of the package shares.

Every test gets a framework directory of its own (VXIPNPPATH), so that the
machine's own configuration is never touched; files are judged by their
bytes, never read back through the package.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Callable, List

import pytest

import iniconf

FIXTURES = Path(__file__).resolve().parent / "fixtures"


def pytest_report_header(config: pytest.Config) -> List[str]:
    return [f"iniconf {iniconf.__version__} from {Path(iniconf.__file__).parent}"]


def pytest_sessionstart(session: pytest.Session) -> None:
    # The suite judges the package as installed, not the source tree beside it.
    if os.environ.get("INICONF_EXPECT_INSTALLED") == "1":
        where = Path(iniconf.__file__).resolve()
        if Path(sys.prefix).resolve() not in where.parents:
            raise pytest.UsageError(f"iniconf is imported from {where}, not from the environment {sys.prefix}")


@pytest.fixture(autouse=True)
def framework_dir(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    """The framework directory of the test: the machine's configuration is
    <it>/win95/Ambrel/wrenfold.ini."""
    directory = tmp_path / "vxipnp"
    directory.mkdir()
    monkeypatch.setenv("VXIPNPPATH", str(directory))
    return directory


@pytest.fixture
def machine_file(framework_dir: Path) -> Path:
    return framework_dir / "win95" / "Ambrel" / "wrenfold.ini"


@pytest.fixture
def fixture(tmp_path: Path) -> Callable[[str], Path]:
    """A scratch copy of a file of fixtures/, by name."""

    def copy(name: str) -> Path:
        target = tmp_path / "files" / name
        target.parent.mkdir(exist_ok=True)
        shutil.copyfile(FIXTURES / name, target)
        return target

    return copy


def expected(name: str) -> bytes:
    """The bytes of an expected text of fixtures/."""
    return (FIXTURES / name).read_bytes()


@pytest.fixture
def tool() -> Callable[..., subprocess.CompletedProcess[str]]:
    """Runs the iniconf tool that INICONF_TOOL names (scripts/test-python
    builds it), for comparing the package with it. Its output is read as
    the package reads the file's text: bytes that are not UTF-8 through
    "surrogateescape"."""
    path = os.environ.get("INICONF_TOOL")
    if not path:
        pytest.skip("INICONF_TOOL names no iniconf tool")

    def run(*args: str, input: str | None = None) -> subprocess.CompletedProcess[str]:
        return subprocess.run([path, *args], input=input, capture_output=True, encoding="utf-8",
                              errors="surrogateescape", check=False)

    return run
