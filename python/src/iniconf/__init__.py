# SPDX-License-Identifier: MIT
"""iniconf: the VISA configuration of this machine, read and edited from Python.

The configuration is one INI file of global settings, resource tables and
aliases, kept by the iniconf library; this package is a thin layer over the
library's own code, so that a script reads and writes the file by exactly the
library's rules (the first of repeated keys wins, quoted values, counts the
file backs, saves under the lock that replace the file whole)::

    import iniconf

    with iniconf.open() as cfg:                     # the machine's configuration
        print(cfg.resolve("dmm"))                   # GPIB0::22::INSTR
        for r in cfg.resources:
            print(r.name, r.alias, r.interface.word)
        cfg.settings.srq_poll_time = 250
        cfg.add("TCPIP0::192.168.1.20::inst0::INSTR", "scope")
    # saved here, since something changed; an exception would discard it

:func:`open` opens a configuration, :class:`Config` is one open, its
resources are :class:`Resource` records; :func:`classify` tells a resource
name's :class:`Interface`. Failures are :class:`Error` exceptions, one class
per status code of the library. :mod:`iniconf.visa` opens resources by alias
with PyVISA.
"""

from __future__ import annotations

from importlib import metadata as _metadata

from ._native import _core
from . import errors as _errors
from .config import Config, machine_path, open
from .enums import FlowControl, Interface, Parity, StopBits
from .errors import (
    ConflictError,
    DocumentError,
    Error,
    InvalidArgumentError,
    InvalidHandleError,
    InvalidItemError,
    InvalidResourceNameError,
    NoMemoryError,
    NoResourcesError,
    OpenError,
    SaveError,
)
from .records import Resource, SerialSettings
from .settings import Boards, Settings
from .transfer import FORMAT

try:
    __version__: str = _metadata.version("iniconf")
except _metadata.PackageNotFoundError:  # run from a source tree
    __version__ = "unknown"

#: How long a save waits for another program's save lock, in milliseconds.
SAVE_LOCK_TIMEOUT_MS: int = _core.SAVE_LOCK_TIMEOUT_MS

__all__ = [
    "open",
    "Config",
    "machine_path",
    "classify",
    "Resource",
    "SerialSettings",
    "Interface",
    "Parity",
    "StopBits",
    "FlowControl",
    "Settings",
    "Boards",
    "FORMAT",
    "SAVE_LOCK_TIMEOUT_MS",
    # Every exception class, as errors.py lists them.
    *_errors.__all__,
]
# Only its list was wanted: help(iniconf) would show it as a submodule.
del _errors

# The extension lives in a folder without __init__.py, which help(iniconf)
# does not list among the package's contents; its names here would show as
# submodules, so the one function needed is kept and they go.
_classify_code = _core.classify
del _core
globals().pop("_native", None)  # set by the import system, not by a name here


def classify(name: str) -> Interface:
    """The interface of a VISA resource name, :attr:`Interface.INVALID` for
    anything that is not a valid one. Case does not matter; purely a matter of
    the name's syntax::

        >>> classify("GPIB0::22::INSTR")
        <Interface.GPIB: 2>
    """
    return Interface.from_code(_classify_code(name))
