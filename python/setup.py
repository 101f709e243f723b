# SPDX-License-Identifier: MIT
"""Builds iniconf._native._core: the binding (ext/) compiled with the library's code.

The extension links the library's sources in, as the tool does, for what it
needs beyond the seven exported functions (a file at a given path, the save
lock held, the reason of a failed save) and for the operations that the
tool and the package share (src/admin). It compiles them from native/: in
the repository a copy of the library's include/ and src/ that this script
keeps up to date, in an sdist the copy it carries, so that an sdist builds
on its own.
"""

from __future__ import annotations

import filecmp
import os
import re
import shutil
import sys
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parent
NATIVE = Path("native")

def native_files() -> dict[Path, Path]:
    """The repository's files that native/ holds: where each goes, from where."""
    files = {}
    for part in ("include", "src"):
        for source in (REPOSITORY / part).rglob("*"):
            if source.is_file() and source.suffix in (".h", ".cpp"):
                files[NATIVE / source.relative_to(REPOSITORY)] = source
    return files


def refresh_native() -> None:
    # Only files that changed are copied, so that a build again compiles
    # only what changed; files that went from the repository go here too.
    wanted = native_files()
    for target, source in wanted.items():
        target = HERE / target
        if not target.exists() or not filecmp.cmp(source, target, shallow=False):
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target)
    kept = {HERE / t for t in wanted}
    for present in (HERE / NATIVE).rglob("*"):
        if present.is_file() and present not in kept:
            present.unlink()


def version() -> str:
    # The library's header defines the version; the build takes it from there.
    text = (HERE / NATIVE / "include" / "iniconf.h").read_text()
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        found = re.search(rf"^#define INICONF_VERSION_{part} ([0-9]+)$", text, re.MULTILINE)
        if not found:
            raise RuntimeError(f"include/iniconf.h defines no INICONF_VERSION_{part}")
        parts.append(found.group(1))
    return ".".join(parts)


def library_sources() -> list[str]:
    # The platform layer's files are named for the system they serve
    # (posix*.cpp, windows*.cpp); the DLL's entry point is not the
    # extension's.
    other = "posix" if sys.platform == "win32" else "windows"
    found = sorted(
        p
        for p in (HERE / NATIVE / "src").rglob("*.cpp")
        if p.name != "dllmain.cpp" and not (p.parent.name == "platform" and p.name.startswith(other))
    )
    return [p.relative_to(HERE).as_posix() for p in found]


os.chdir(HERE)
if (REPOSITORY / "src" / "config").is_dir() and (REPOSITORY / "src" / "admin").is_dir():
    refresh_native()

warnings = ["-Wall", "-Wextra", "-Wpedantic"]
if os.environ.get("INICONF_WERROR") == "1":
    warnings.append("-Werror")

extension = Pybind11Extension(
    "iniconf._native._core",
    sources=sorted(p.as_posix() for p in Path("ext").glob("*.cpp"))
    + library_sources(),
    include_dirs=[(NATIVE / d).as_posix() for d in ("include", "src")] + ["ext"],
    cxx_std=20,
    extra_compile_args=[*warnings, "-O2", "-g0", "-fvisibility=hidden"],
    # The module's entry point is all it exports.
    extra_link_args=[] if sys.platform == "win32" else ["-Wl,--version-script=ext/exports.map"],
    depends=["ext/exports.map"],
)

# INICONF_BUILD_JOBS compilers at once; all cores when unset.
ParallelCompile("INICONF_BUILD_JOBS", default=0).install()

setup(version=version(), ext_modules=[extension], cmdclass={"build_ext": build_ext})
