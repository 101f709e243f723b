# SPDX-License-Identifier: MIT
"""An open configuration: :func:`open` and :class:`Config`."""

from __future__ import annotations

import os
import warnings
from types import TracebackType
from typing import Any, Dict, Iterable, List, Mapping, Optional, Type, Union

from ._native import _core
from .enums import FlowControl, Interface, Parity, StopBits
from .errors import InvalidArgumentError, OpenError
from .records import Resource, SerialSettings
from .settings import Boards, Settings

__all__ = ["Config", "open", "machine_path"]

_SHAPES = _core.RecordShapes(
    Resource,
    SerialSettings,
    {int(m): m for m in Interface},
    {int(m): m for m in Parity},
    {int(m): m for m in StopBits},
    {int(m): m for m in FlowControl},
)

def machine_path() -> str:
    """The path of the machine's configuration, by the library's rule.

    The framework directory is the environment variable ``VXIPNPPATH`` (on
    Windows the registry value first), else the built-in default; the file is
    ``win95/Ambrel/wrenfold.ini`` under it (``winnt/...`` on Windows NT).
    Raises :class:`OpenError` when the path would be longer than 127
    characters.
    """
    return _core.machine_path()


class Config:
    """An open configuration; see :func:`open`.

    Used as a context manager, it saves on leaving the block when something
    was changed, and discards the changes when the block raises. Outside a
    ``with`` block, :meth:`close` saves and :meth:`discard` does not.

    Nothing reaches the file before the save, which goes through the
    library's own: under the save lock (waiting at most
    ``iniconf.SAVE_LOCK_TIMEOUT_MS``), the file replaced whole or left as it was.
    When another program saved the file meanwhile, this configuration's
    changes are applied to the file as it is then, so both are kept.
    """

    def __init__(self, handle: "_core.Handle") -> None:
        self._handle: Optional[_core.Handle] = handle
        self._cache: Optional[List[Resource]] = None
        self.settings = Settings(self)
        """The scalar settings (:class:`~iniconf.settings.Settings`)."""
        self.boards = Boards(self)
        """The GPIB boards' flags (:class:`~iniconf.settings.Boards`)."""

    # -- the handle

    def _live(self) -> "_core.Handle":
        if self._handle is None or self._handle.closed:
            raise _closed()
        return self._handle

    def _changed(self) -> None:
        self._cache = None

    def _set_setting(self, item: int, value: int) -> None:
        self._live().set_setting(item, value)

    def _set_board(self, board: int, flagged: bool) -> None:
        self._live().set_board(board, flagged)

    @property
    def path(self) -> str:
        """The file's path."""
        return self._live().path

    @property
    def existed(self) -> bool:
        """Whether the file was there when opened (else this holds the
        factory defaults)."""
        return self._live().existed

    @property
    def changed(self) -> bool:
        """Whether anything was set, so that :meth:`close` saves (it writes
        nothing when what was set leaves the file's bytes as they were)."""
        return self._live().changed

    @property
    def closed(self) -> bool:
        """Whether the configuration was closed or discarded."""
        return self._handle is None or self._handle.closed

    def close(self) -> None:
        """Saves when anything was changed, and closes. Nothing is written
        when what was set leaves the file's bytes as they were.

        Raises :class:`SaveError` when the save fails (the lock not had
        within its deadline, a read-only file, no room, ...); the file is then
        as it was, and the configuration closed all the same.
        """
        handle = self._live()
        self._cache = None
        handle.close()

    def save_if_unchanged(self) -> bool:
        """Saves and closes, but only when the file is still the one this
        configuration opened: the check and the save are one call under the
        save lock, so no other program's save can come between them. For a
        change decided from what was read (a name is free, say), where the
        merge of :meth:`close` would keep both programs' changes.

        Returns False, writing nothing, when another program saved the file
        since the open: open it again, decide again, and retry. Returns True
        when it saved, or had nothing to save. Closes either way; raises
        :class:`SaveError` as :meth:`close` does.
        """
        handle = self._live()
        self._cache = None
        return handle.close_if_unchanged()

    def discard(self) -> None:
        """Closes without saving; the file stays as it was."""
        handle = self._live()
        self._cache = None
        handle.discard()

    def __enter__(self) -> "Config":
        self._live()
        return self

    def __exit__(
        self, kind: Optional[Type[BaseException]], error: Optional[BaseException], trace: Optional[TracebackType]
    ) -> None:
        if self.closed:
            return
        if error is not None:
            self.discard()
        else:
            self.close()

    def __del__(self) -> None:
        # The handle would be released without saving all the same; this
        # says that changes went with it.
        handle = getattr(self, "_handle", None)
        if handle is not None and not handle.closed:
            if handle.changed:
                warnings.warn(
                    f"the configuration {handle.path} was not closed; its changes are discarded",
                    ResourceWarning,
                    stacklevel=2,
                )
            handle.discard()

    def __repr__(self) -> str:
        if self.closed:
            return "<iniconf.Config closed>"
        return f"<iniconf.Config {self.path!r}{' changed' if self.changed else ''}>"

    # -- resources

    @property
    def resources(self) -> List[Resource]:
        """Every resource: each table's entries in the tables' order (VXI,
        GPIB, ASRL, GPIB-VXI, TCPIP), then the alias-only entries."""
        if self._cache is None:
            self._cache = self._live().resources(_SHAPES)
        return list(self._cache)

    @property
    def aliases(self) -> Dict[str, str]:
        """Each alias and the resource name it stands for, in list order.
        Of an alias given twice (by ``force``), the first is the live one."""
        aliases: Dict[str, str] = {}
        for r in self.resources:
            if r.alias:
                aliases.setdefault(r.alias, r.name)
        return aliases

    def resolve(self, alias: str) -> str:
        """The resource name that `alias` stands for (regardless of ASCII
        case), as ``iniconf resolve`` finds it: in a table entry or an
        alias-only entry, a resource's second alias included. Of an alias
        given to more than one resource, the first. Raises
        :class:`KeyError` when no resource has it."""
        names = self._live().resolve(alias)
        if not names:
            raise KeyError(alias)
        return names[0]

    def find(self, name_or_alias: str) -> Optional[Resource]:
        """The table entry of that name, or failing that of that alias; None
        when there is none. Case does not matter."""
        return self._entry(name_or_alias, with_alias_only=False)

    def _entry(self, name_or_alias: str, with_alias_only: bool) -> Optional[Resource]:
        at = self._live().find(name_or_alias, with_alias_only)
        return None if at is None else self.resources[at]

    def add(
        self,
        resource: Union[Resource, str],
        alias: str = "",
        *,
        enabled: int = 1,
        static: Optional[int] = None,
        serial: Optional[SerialSettings] = None,
        address: Optional[int] = None,
        force: bool = False,
    ) -> Resource:
        """Adds a resource at the end of its table, its alias to the aliases.

        `resource` is a :class:`Resource`, or a name with the fields as
        keywords. A name already in its table, or an alias already in use, is
        refused with :class:`ConflictError` unless `force` is true, which adds
        the name again and moves the alias here, as ``iniconf add --force``
        does: whoever had it loses it, and an entry that was only that alias
        goes. A resource of an interface without a table (a memory-access
        one) is kept as its alias alone, so it needs one. Returns the
        resource added.

        A resource added by name is static (configured by hand, ``static``
        1) unless ``static=0`` is given, as ``iniconf add`` makes one unless
        ``--dynamic``; TCPIP resources and alias-only entries have no such
        flag. A :class:`Resource` is added with the fields it has.
        """
        if not isinstance(resource, Resource):
            if static is None and _has_static_flag(resource):
                static = 1
            resource = Resource(resource, alias, enabled=enabled, static=static, serial=serial, address=address)
        self._changed()
        self._live().add(_SHAPES, resource, force)
        return resource

    def remove(self, name_or_alias: str) -> Resource:
        """Removes a resource, found by its name or else its alias, with its
        alias. Returns it; raises :class:`KeyError` when there is none."""
        self._changed()
        try:
            return self._live().remove(_SHAPES, name_or_alias)
        except KeyError:
            raise KeyError(name_or_alias) from None

    def update(self, name_or_alias: str, **changes: Any) -> Resource:
        """Changes fields of one resource (found by name, or else alias) in
        its place: ``cfg.update("dmm", enabled=0)``. Returns it as changed."""
        records = self.resources
        found = self.find(name_or_alias)
        if found is None:
            raise KeyError(name_or_alias)
        if "alias" in changes:
            _check_alias(changes["alias"])
        changed = found.replace(**changes)
        self.replace_resources([changed if r is found else r for r in records])
        return changed

    def set_alias(self, name: str, alias: str, force: bool = False) -> None:
        """Gives the resource `name` the alias `alias`.

        An alias in use by another resource is refused with
        :class:`ConflictError` unless `force`, which moves it here (an entry
        that was only that alias goes). A name that has no table entry becomes
        an alias-only entry.
        """
        self._changed()
        self._live().set_alias(name, alias, force)

    def remove_alias(self, alias: str) -> None:
        """Takes an alias away from whatever has it; an alias-only entry
        goes. Raises :class:`KeyError` when no resource has it."""
        self._changed()
        try:
            self._live().remove_alias(alias)
        except KeyError:
            raise KeyError(alias) from None

    def replace_resources(self, resources: Iterable[Resource]) -> None:
        """Replaces every table and the aliases with `resources` (item 7).

        Each table keeps its place in the file, and a resource written back as
        it was read keeps its lines byte for byte. Nothing changes when a
        resource is refused: :class:`InvalidResourceNameError` for a name
        that is not valid, :class:`InvalidArgumentError` for a value no entry
        can hold (an alias or a name with a single quote, ...).
        """
        records = list(resources)
        for i, r in enumerate(records):
            if isinstance(r, Resource) and r.alias and ("'" in r.alias or "'" in r.name):
                raise InvalidArgumentError(
                    f"resources[{i}]: an alias entry cannot hold a single quote: {r.alias!r}, {r.name!r}"
                )
        self._changed()
        self._live().replace_resources(_SHAPES, records)

    # -- the document of the tool's export and import

    def export(self) -> Dict[str, Any]:
        """The whole configuration as the tool's document (``"format":
        "iniconf/1"``): ``json.dumps(cfg.export(), indent=2,
        ensure_ascii=False)`` is what ``iniconf export`` prints. A text whose
        bytes are not UTF-8 is ``{"latin1": "..."}``, one character for each
        byte."""
        from .transfer import export_document

        return export_document(self)

    def import_(self, document: Union[Mapping[str, Any], str, bytes], dry_run: bool = False) -> List[str]:
        """Applies a document of :meth:`export` (or its JSON text), as
        ``iniconf import`` does, replacing only what it holds: each setting
        and board it holds is set; ``"resources"`` replaces the tables'
        entries with their aliases, ``"alias_only"`` the alias-only entries,
        and a part it does not hold stays as the file has it
        (``"resources": []`` removes every table entry). Parity, stop bits
        and flow control may be the tool's words (``"even"``) or codes; a
        text may be ``{"latin1": "..."}`` for bytes that are not UTF-8.

        The document is checked whole first: a value it should not hold (a
        NUL in a text, a name given to two table entries, an alias given to
        two entries, among its own and the file's entries that it keeps) is
        refused with :class:`DocumentError` naming its place
        (``$.resources[2].name``), and nothing changes. Returns what changes
        in meaning, one line each, as ``iniconf import --dry-run`` prints it;
        with `dry_run` nothing changes at all. An import that changes
        nothing writes nothing.
        """
        from .transfer import import_document

        return import_document(self, document, dry_run)


def _closed() -> Exception:
    from .errors import InvalidHandleError

    return InvalidHandleError("the configuration is closed")


def _has_static_flag(name: str) -> bool:
    """Whether an entry of that name keeps a "Static" number: one of a table
    other than TCPIP's."""
    interface = Interface.from_code(_core.classify(name))
    return interface.has_table and interface != Interface.TCPIP


def _check_alias(alias: str) -> None:
    problem = _core.alias_problem(alias)
    if problem is not None:
        raise InvalidArgumentError(f"{problem}: {alias!r}")


def open(path: Union[str, "os.PathLike[str]", None] = None, create: bool = False, *, lock: bool = False) -> Config:
    """Opens a configuration: the machine's (see :func:`machine_path`) when
    `path` is None, else the file at `path`.

    Use it as a context manager; the save happens on leaving the block when
    something was changed, and an exception in the block discards the
    changes::

        with iniconf.open() as cfg:
            cfg.add("GPIB0::22::INSTR", "dmm")

    A missing machine configuration reads as the factory defaults (which the
    save writes, as the library does). A given `path` that does not exist is
    refused with :class:`OpenError` unless `create` is true, so that a
    mistyped path never quietly becomes a new configuration. A file that is
    there but cannot be read is refused with :class:`OpenError` and the
    system's reason.

    No lock is held while the configuration is open: the save takes it.
    `lock=True`, which held it from the open to the close (so that every
    other program's save failed while the block talked to its instruments),
    is refused with :class:`InvalidArgumentError`; a change decided from
    what was read is saved with :meth:`Config.save_if_unchanged`, which
    checks and saves in one call.
    """
    if lock:
        raise InvalidArgumentError(
            "lock=True is no longer offered: it kept every other program's save waiting until the block "
            "ended; use cfg.save_if_unchanged(), which saves only if no one else saved since the open"
        )
    if path is None:
        target = machine_path()
    else:
        target = os.fspath(path)
        if not isinstance(target, str):
            raise TypeError("the path must be a str or an os.PathLike of str")
        if not target:
            raise OpenError("the path is empty")
        if not create and not _core.path_exists(target):
            raise OpenError(f"{target} does not exist (create=True makes it)")
    return Config(_core.Handle.open(target))
