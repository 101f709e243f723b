"""The tool's document of a whole configuration (``"format": "iniconf/1"``).

:meth:`Config.export` makes it and :meth:`Config.import_` applies it, by the
rules of ``iniconf export`` and ``iniconf import``: the same fields in the
same order, the same checks with the same messages, the same lines for what
changes.
"""

from __future__ import annotations

import json
import re
from typing import TYPE_CHECKING, Any, Dict, List, Mapping, Optional, Tuple, Union

from . import _core
from .enums import Interface
from .errors import DocumentError
from .records import Resource, SerialSettings
from .settings import SETTING_ITEMS

if TYPE_CHECKING:
    from .config import Config

__all__ = ["FORMAT", "export_document", "import_document", "diff_documents"]

FORMAT = "iniconf/1"
_MAX_TEXT = 127
_MAX_U32 = 0xFFFFFFFF
_BOARD = re.compile(r"[0-9]+\Z")


def export_document(cfg: "Config") -> Dict[str, Any]:
    """Every setting the file holds, every board flag it holds, every
    resource with every field in the order of the full list, and the
    alias-only entries."""
    handle = cfg._live()
    held = ((name, handle.setting(item)) for name, item in SETTING_ITEMS)
    settings = {name: value for name, value in held if value is not None}
    boards = {str(board): handle.board(board) for board in handle.boards_held()}
    resources: List[Dict[str, Any]] = []
    alias_only: List[Dict[str, Any]] = []
    for r in cfg.resources:
        if r.alias_only:
            alias_only.append({"name": r.name, "alias": r.alias})
            continue
        entry: Dict[str, Any] = {"name": r.name, "alias": r.alias, "enabled": r.enabled}
        if r.interface != Interface.TCPIP:
            entry["static"] = r.static
        if r.interface == Interface.GPIB_VXI:
            entry["address"] = r.address
        if r.interface == Interface.ASRL and r.serial is not None:
            s = r.serial
            entry["serial"] = {
                "system_name": s.system_name,
                "baud_rate": s.baud_rate,
                "data_bits": s.data_bits,
                "parity": int(s.parity),
                "stop_bits": int(s.stop_bits),
                "flow_control": int(s.flow_control),
            }
        resources.append(entry)
    return {"format": FORMAT, "settings": settings, "boards": boards, "resources": resources, "alias_only": alias_only}


# -- the checks of a document, in the tool's order and words


def _refuse(path: str, why: str) -> "DocumentError":
    return DocumentError(path, why)


def _only_fields(value: object, path: str, fields: Tuple[str, ...]) -> Mapping[str, Any]:
    if not isinstance(value, Mapping):
        raise _refuse(path, "expected an object")
    for key in value:
        if key not in fields:
            raise _refuse(f"{path}.{key}", "unknown field")
    return value


def _number(obj: Mapping[str, Any], field: str, path: str, absent: int = 0) -> int:
    if field not in obj:
        return absent
    value = obj[field]
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= _MAX_U32:
        raise _refuse(f"{path}.{field}", "expected an unsigned 32-bit number")
    return int(value)


def _text(obj: Mapping[str, Any], field: str, path: str, required: bool) -> str:
    if field not in obj:
        if required:
            raise _refuse(f"{path}.{field}", "missing")
        return ""
    value = obj[field]
    if not isinstance(value, str):
        raise _refuse(f"{path}.{field}", "expected a string")
    if len(value.encode("utf-8", "surrogateescape")) > _MAX_TEXT:
        raise _refuse(f"{path}.{field}", "longer than 127 characters")
    if "\0" in value:
        raise _refuse(f"{path}.{field}", "holds a NUL character")
    return value


def _check_alias(alias: str, path: str) -> None:
    problem = _core.alias_problem(alias)
    if problem is not None:
        raise _refuse(path, problem)


class _Plan:
    def __init__(self) -> None:
        self.settings: List[Tuple[str, int]] = []
        self.boards: List[Tuple[int, bool]] = []
        self.resources: List[Resource] = []


def _plan_of(given: object) -> _Plan:
    plan = _Plan()
    doc = _only_fields(given, "$", ("format", "settings", "boards", "resources", "alias_only"))
    if doc.get("format") != FORMAT or not isinstance(doc.get("format"), str):
        raise _refuse("$.format", f'expected "{FORMAT}"')
    items = dict(SETTING_ITEMS)
    if "settings" in doc:
        settings = doc["settings"]
        if not isinstance(settings, Mapping):
            raise _refuse("$.settings", "expected an object")
        for name in settings:
            if name not in items:
                raise _refuse(f"$.settings.{name}", "unknown field")
            plan.settings.append((name, _number(settings, name, "$.settings")))
    if "boards" in doc:
        boards = doc["boards"]
        if not isinstance(boards, Mapping):
            raise _refuse("$.boards", "expected an object")
        for board, flag in boards.items():
            # A board's number as the tool writes it: decimal, no leading zero.
            canonical = isinstance(board, str) and _BOARD.match(board) and str(int(board)) == board
            if not canonical or int(board) > 0xFFFF:
                raise _refuse(f"$.boards.{board}", "expected a board number")
            if not isinstance(flag, bool):
                raise _refuse(f"$.boards.{board}", "expected true or false")
            plan.boards.append((int(board), flag))

    def listed(field: str) -> Optional[List[Any]]:
        if field not in doc:
            return None
        listed = doc[field]
        if not isinstance(listed, list):
            raise _refuse(f"$.{field}", "expected an array")
        return listed

    resources = listed("resources")
    alias_only = listed("alias_only")
    for i, r in enumerate(resources or ()):
        path = f"$.resources[{i}]"
        r = _only_fields(r, path, ("name", "alias", "enabled", "static", "address", "serial"))
        name = _text(r, "name", path, True)
        interface = Interface.from_code(_core.classify(name))
        if interface == Interface.INVALID:
            raise _refuse(f"{path}.name", f"not a valid resource name: {name}")
        alias = _text(r, "alias", path, False)
        _check_alias(alias, f"{path}.alias")
        enabled = _number(r, "enabled", path, 1)
        static = _number(r, "static", path)
        address = None
        if "address" in r:
            if interface != Interface.GPIB_VXI:
                raise _refuse(f"{path}.address", "only a GPIB-VXI resource has an address")
            address = _number(r, "address", path)
        if "serial" in r and interface != Interface.ASRL:
            raise _refuse(f"{path}.serial", "only an ASRL resource has one")
        serial = None
        if interface == Interface.ASRL:
            sp = f"{path}.serial"
            s = _only_fields(
                r.get("serial", {}),
                sp,
                ("system_name", "baud_rate", "data_bits", "parity", "stop_bits", "flow_control"),
            )
            serial = SerialSettings(
                _text(s, "system_name", sp, False),
                _number(s, "baud_rate", sp, 9600),
                _number(s, "data_bits", sp, 8),
                _number(s, "parity", sp),
                _number(s, "stop_bits", sp, 10),
                _number(s, "flow_control", sp),
            )
        if not interface.has_table:
            # Kept as its alias alone, as the library keeps it.
            plan.resources.append(Resource(name, alias, enabled=enabled))
            continue
        plan.resources.append(
            Resource(
                name,
                alias,
                enabled=enabled,
                static=None if interface == Interface.TCPIP else static,
                serial=serial,
                address=address,
            )
        )
    for i, r in enumerate(alias_only or ()):
        path = f"$.alias_only[{i}]"
        r = _only_fields(r, path, ("name", "alias"))
        name = _text(r, "name", path, True)
        if _core.classify(name) == Interface.INVALID:
            raise _refuse(f"{path}.name", f"not a valid resource name: {name}")
        alias = _text(r, "alias", path, True)
        if not alias:
            raise _refuse(f"{path}.alias", "an alias-only entry needs its alias")
        _check_alias(alias, f"{path}.alias")
        plan.resources.append(Resource(name, alias, alias_only=True))
    return plan


def _parse(document: Union[Mapping[str, Any], str, bytes]) -> object:
    if isinstance(document, (str, bytes, bytearray)):
        try:
            return json.loads(document)
        except ValueError as e:
            raise DocumentError("$", f"not JSON: {e}") from None
    return document


def import_document(cfg: "Config", document: Union[Mapping[str, Any], str, bytes], dry_run: bool) -> List[str]:
    """Checks `document` whole, applies it to `cfg` (to a copy that is then
    dropped, for a dry run) and tells what changed."""
    from .config import Config

    plan = _plan_of(_parse(document))
    target = Config(cfg._live().trial_copy()) if dry_run else cfg
    try:
        before = export_document(target)
        for name, value in plan.settings:
            setattr(target.settings, name, value)
        for board, flag in plan.boards:
            target.boards[board] = flag
        target.replace_resources(plan.resources)
        return diff_documents(before, export_document(target))
    finally:
        if dry_run:
            target.discard()


# -- what differs between two documents


def _show(value: object) -> str:
    if value is None:
        return "(none)"
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def diff_documents(a: Mapping[str, Any], b: Mapping[str, Any]) -> List[str]:
    """What differs from document `a` to document `b`, one line each, as
    ``iniconf diff`` prints it: settings and boards by name, resources and
    alias-only entries by resource name."""
    out: List[str] = []

    def compare(prefix: str, x: Mapping[str, Any], y: Mapping[str, Any]) -> None:
        for key in sorted(set(x) | set(y)):
            xv, yv = x.get(key), y.get(key)
            if xv != yv:
                out.append(f"{prefix}{key}: {_show(xv)} -> {_show(yv)}")

    compare("settings.", a.get("settings", {}), b.get("settings", {}))
    compare("boards.", a.get("boards", {}), b.get("boards", {}))

    def by_name(doc: Mapping[str, Any], field: str) -> Dict[str, Mapping[str, Any]]:
        named: Dict[str, Mapping[str, Any]] = {}
        for r in doc.get(field, []):
            named.setdefault(r.get("name", ""), r)
        return dict(sorted(named.items()))

    for field, what in (("resources", "resource "), ("alias_only", "alias-only ")):
        x, y = by_name(a, field), by_name(b, field)
        out.extend(f"- {what}{name}" for name in x if name not in y)
        for name, r in y.items():
            if name not in x:
                out.append(f"+ {what}{name}")
            else:
                compare(f"{what}{name}.", x[name], r)
    return out


