# SPDX-License-Identifier: MIT
"""The exceptions of iniconf: one class for each of the library's status codes.

Every exception the package raises for the configuration is an :class:`Error`
and carries the library's status code in :attr:`Error.code`. A failed save
also tells why, in the system's words (:attr:`Error.reason`), with the step
that failed (:attr:`Error.step`) and the system's error number
(:attr:`Error.errno`)::

    try:
        with iniconf.open() as cfg:
            cfg.settings.srq_poll_time = 250
    except iniconf.SaveError as e:
        print(e.code, e.step, e.reason)   # -6 rename Permission denied
"""

from __future__ import annotations

from typing import Dict, Optional, Type

__all__ = [
    "Error",
    "OpenError",
    "InvalidResourceNameError",
    "InvalidArgumentError",
    "InvalidItemError",
    "NoResourcesError",
    "SaveError",
    "InvalidHandleError",
    "NoMemoryError",
    "ConflictError",
    "DocumentError",
]


class Error(Exception):
    """A failure of the configuration library.

    Attributes:
        code: the library's status code (``CFG_ERR_*``, a negative number).
        reason: the system's words for what failed ("Permission denied"),
            where the library kept them; else None.
        step: what was being done when it failed ("lock", "rename", ...);
            else None.
        errno: the system's error number; 0 for a refusal of the library's own.
    """

    code: int = 0

    def __init__(
        self, message: str, *, reason: Optional[str] = None, step: Optional[str] = None, errno: int = 0
    ) -> None:
        super().__init__(message)
        self.reason = reason
        self.step = step
        self.errno = errno


class OpenError(Error):
    """CFG_ERR_OPEN (-1): the configuration could not be opened.

    Its path is too long, a given file does not exist (and ``create`` was not
    given), or the file is there but cannot be read (``reason`` says why).
    """

    code = -1


class InvalidResourceNameError(Error, ValueError):
    """CFG_ERR_INVALID_RSRC_NAME (-2): a resource name is not a valid VISA name."""

    code = -2


class InvalidArgumentError(Error, ValueError):
    """CFG_ERR_INVALID_ARG (-3): a value the configuration cannot hold.

    A text longer than 127 bytes or holding a NUL, a number that is not an
    unsigned 32-bit one, an alias with a single quote, ...
    """

    code = -3


class InvalidItemError(Error):
    """CFG_ERR_INVALID_ITEM (-4): no such item in that direction."""

    code = -4


class NoResourcesError(Error):
    """CFG_ERR_NO_RESOURCES (-5): a list read found nothing.

    The package reads an empty list as ``[]``; this is for completeness.
    """

    code = -5


class SaveError(Error):
    """CFG_ERR_SAVE (-6): the file could not, or would not, be written.

    The save lock was not had within its deadline (``iniconf.SAVE_LOCK_TIMEOUT_MS``),
    the file is marked read-only, a write, flush or rename failed, ... The
    file is as it was; ``step`` and ``reason`` say what failed.
    """

    code = -6


class InvalidHandleError(Error):
    """CFG_ERR_INVALID_HANDLE (-7): the configuration is closed."""

    code = -7


class NoMemoryError(Error, MemoryError):
    """CFG_ERR_NO_MEMORY (-8): memory ran out; nothing changed."""

    code = -8


class ConflictError(InvalidArgumentError):
    """A name or an alias is in use already (``force=True`` overrides it)."""


class DocumentError(InvalidArgumentError):
    """A document that :meth:`Config.import_` refuses; ``field`` is the path of
    the value at fault, as the tool names it (``$.resources[2].name``)."""

    def __init__(self, field: str, why: str) -> None:
        super().__init__(f"not a configuration document: {field}: {why}")
        self.field = field


_BY_CODE: Dict[int, Type[Error]] = {
    cls.code: cls
    for cls in (
        OpenError,
        InvalidResourceNameError,
        InvalidArgumentError,
        InvalidItemError,
        NoResourcesError,
        SaveError,
        InvalidHandleError,
        NoMemoryError,
    )
}


def _from_status(code: int, message: str, reason: str, step: str, errno: int) -> Error:
    """The exception for a status that the extension reports."""
    cls = _BY_CODE.get(code)
    if cls is None:
        error = Error(message, reason=reason or None, step=step or None, errno=errno)
        error.code = code
        return error
    return cls(message, reason=reason or None, step=step or None, errno=errno)


_DOCUMENT_PREFIX = "not a configuration document: "


def _from_admin(kind: str, message: str) -> Exception:
    """The exception for a refusal of one of the shared operations (the
    extension names its kind)."""
    if kind == "document" and message.startswith(_DOCUMENT_PREFIX):
        field, _, why = message[len(_DOCUMENT_PREFIX) :].partition(": ")
        return DocumentError(field, why)
    if kind == "not_found":
        return KeyError(message)
    if kind == "conflict":
        return ConflictError(message)
    if kind == "invalid_name":
        return InvalidResourceNameError(message)
    return InvalidArgumentError(message)
