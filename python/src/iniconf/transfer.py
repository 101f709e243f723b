# SPDX-License-Identifier: MIT
"""The tool's document of a whole configuration (``"format": "iniconf/1"``).

:meth:`Config.export` makes it and :meth:`Config.import_` applies it, by the
rules of ``iniconf export`` and ``iniconf import``: the same fields in the
same order, the same checks with the same messages, the same lines for what
changes.

A name, an alias or a system name is a JSON string when its bytes are UTF-8;
otherwise it is ``{"latin1": "..."}``, whose string has one character for
each byte, the one of the same number (U+0000 to U+00FF), so that the bytes
come back as they were.
"""

from __future__ import annotations

import json
import re
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Callable, Dict, List, Mapping, Optional, Sequence, Set, Tuple, Union

from . import _core
from .enums import Interface
from .errors import DocumentError
from .records import Resource, SerialSettings
from .settings import SETTING_ITEMS

if TYPE_CHECKING:
    from .config import Config

__all__ = ["FORMAT", "export_document", "import_document", "diff_documents"]

FORMAT = "iniconf/1"
_LATIN1 = "latin1"
_MAX_TEXT = 127
_MAX_U32 = 0xFFFFFFFF
_BOARD = re.compile(r"[0-9]+\Z")
_ASCII_LOWER = bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz")

_Text = Union[str, Dict[str, str]]


# -- text fields: a string, or the latin1 object for bytes that are not UTF-8


def _bytes(text: str) -> bytes:
    # The package's text is the file's bytes, those that are not UTF-8
    # through "surrogateescape".
    return text.encode("utf-8", "surrogateescape")


def _str(raw: bytes) -> str:
    return raw.decode("utf-8", "surrogateescape")


def _text_json(text: str) -> _Text:
    """The document's field for a text of the configuration."""
    raw = _bytes(text)
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return {_LATIN1: raw.decode("latin-1")}


def _bytes_of(field: object) -> Optional[bytes]:
    """The bytes a document's text field carries; None when it is neither a
    string nor the latin1 object, or when that object's string has a
    character past U+00FF."""
    try:
        if isinstance(field, str):
            return field.encode("utf-8")  # a lone surrogate is no text JSON can carry
        if isinstance(field, Mapping) and len(field) == 1 and isinstance(field.get(_LATIN1), str):
            return str(field[_LATIN1]).encode("latin-1")
    except UnicodeEncodeError:
        pass
    return None


def export_document(cfg: "Config") -> Dict[str, Any]:
    """Every setting the file holds, every board flag it holds, every
    resource with every field in the order of the full list, and the
    alias-only entries."""
    handle = cfg._live()
    settings = cfg.settings.as_dict()
    boards = {str(board): handle.board(board) for board in handle.boards_held()}
    resources: List[Dict[str, Any]] = []
    alias_only: List[Dict[str, Any]] = []
    for r in cfg.resources:
        entry: Dict[str, Any] = {"name": _text_json(r.name), "alias": _text_json(r.alias)}
        if r.alias_only:
            alias_only.append(entry)
            continue
        entry["enabled"] = r.enabled
        if r.interface != Interface.TCPIP:
            entry["static"] = r.static
        if r.interface == Interface.GPIB_VXI:
            entry["address"] = r.address
        if r.interface == Interface.ASRL and r.serial is not None:
            s = r.serial
            entry["serial"] = {
                "system_name": _text_json(s.system_name),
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
    raw = _bytes_of(obj[field])
    if raw is None:
        raise _refuse(f"{path}.{field}", f'expected a string, or {{"{_LATIN1}": a string of characters up to U+00FF}}')
    # The record's field would end there, and the rest be lost.
    if b"\0" in raw:
        raise _refuse(f"{path}.{field}", "holds a NUL character")
    if len(raw) > _MAX_TEXT:
        raise _refuse(f"{path}.{field}", "longer than 127 characters")
    return _str(raw)


def _serial_code(obj: Mapping[str, Any], field: str, path: str, absent: int, kind: str, words: str) -> int:
    # A number as it stands, or the word that the tool's show prints.
    value = obj.get(field)
    if not isinstance(value, str):
        return _number(obj, field, path, absent)
    code = _core.serial_code(kind, value) if _bytes_of(value) is not None else None
    if code is None:
        raise _refuse(f"{path}.{field}", f"expected {words}, or a number")
    return code


def _check_alias(alias: str, path: str) -> None:
    problem = _core.alias_problem(alias)
    if problem is not None:
        raise _refuse(path, problem)


@dataclass(frozen=True)
class _Planned:
    """An entry of the list an import writes."""

    entry: Resource
    path: str  # its place in the document; "" for the file's entry that the document leaves as it is
    alias_only: bool  # as the list holds it (a memory-access name in "resources" is a table entry there)


@dataclass
class _Plan:
    """What a document asks for, checked; a part it does not hold is None."""

    settings: List[Tuple[str, int]]
    boards: List[Tuple[int, bool]]
    tables: Optional[List[_Planned]]  # "resources"
    alias_only: Optional[List[_Planned]]  # "alias_only"


def _table_entry(given: object, path: str) -> _Planned:
    r = _only_fields(given, path, ("name", "alias", "enabled", "static", "address", "serial"))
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
        fields = ("system_name", "baud_rate", "data_bits", "parity", "stop_bits", "flow_control")
        s = _only_fields(r.get("serial", {}), sp, fields)
        serial = SerialSettings(
            _text(s, "system_name", sp, False),
            _number(s, "baud_rate", sp, 9600),
            _number(s, "data_bits", sp, 8),
            _serial_code(s, "parity", sp, 0, "parity", "none, odd, even, mark, space"),
            _serial_code(s, "stop_bits", sp, 10, "stop_bits", "1, 1.5, 2"),
            _serial_code(s, "flow_control", sp, 0, "flow_control", "none, xon-xoff, rts-cts, dtr-dsr"),
        )
    if not interface.has_table:
        # Kept as its alias alone, as the library keeps it.
        return _Planned(Resource(name, alias, enabled=enabled), path, False)
    resource = Resource(
        name,
        alias,
        enabled=enabled,
        static=None if interface == Interface.TCPIP else static,
        serial=serial,
        address=address,
    )
    return _Planned(resource, path, False)


def _alias_only_entry(given: object, path: str) -> _Planned:
    r = _only_fields(given, path, ("name", "alias"))
    name = _text(r, "name", path, True)
    if _core.classify(name) == Interface.INVALID:
        raise _refuse(f"{path}.name", f"not a valid resource name: {name}")
    alias = _text(r, "alias", path, True)
    if not alias:
        raise _refuse(f"{path}.alias", "an alias-only entry needs its alias")
    _check_alias(alias, f"{path}.alias")
    return _Planned(Resource(name, alias, alias_only=True), path, True)


def _plan_of(given: object) -> _Plan:
    doc = _only_fields(given, "$", ("format", "settings", "boards", "resources", "alias_only"))
    if doc.get("format") != FORMAT or not isinstance(doc.get("format"), str):
        raise _refuse("$.format", f'expected "{FORMAT}"')
    plan = _Plan([], [], None, None)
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

    def listed(field: str, entry_of: Callable[[object, str], _Planned]) -> Optional[List[_Planned]]:
        if field not in doc:
            return None
        items = doc[field]
        if not isinstance(items, list):
            raise _refuse(f"$.{field}", "expected an array")
        return [entry_of(r, f"$.{field}[{i}]") for i, r in enumerate(items)]

    plan.tables = listed("resources", _table_entry)
    plan.alias_only = listed("alias_only", _alias_only_entry)
    return plan


def _fold(text: str) -> bytes:
    # Names and aliases match regardless of ASCII case, as the tool's commands match them.
    return _bytes(text).translate(_ASCII_LOWER)


def _refuse_repeats(entries: Sequence[_Planned]) -> None:
    """Refuses a list in which two table entries have one name, or two
    entries one alias, where one of the two is the document's: the alias
    list would hold the alias twice, and a lookup find only one of them.
    Repeats among the file's own entries are not the import's to refuse."""
    names: Dict[bytes, _Planned] = {}
    aliases: Dict[bytes, _Planned] = {}

    def where(p: _Planned) -> str:
        return p.path or f"the file's entry of {p.entry.name}, which the document leaves as it is"

    def check(seen: Dict[bytes, _Planned], p: _Planned, text: str, field: str, what: str) -> None:
        earlier = seen.setdefault(_fold(text), p)
        if earlier is p or (not earlier.path and not p.path):
            return
        later, other = (p, earlier) if p.path else (earlier, p)
        raise _refuse(f"{later.path}.{field}", f"{what} is also that of {where(other)}")

    for p in entries:
        if not p.alias_only:
            check(names, p, p.entry.name, "name", f"the name {p.entry.name}")
        if p.entry.alias:
            check(aliases, p, p.entry.alias, "alias", f"the alias {p.entry.alias}")


def _same_entry(now: Resource, planned: _Planned) -> bool:
    # Whether writing `planned` would leave the entry as the file holds it.
    given = planned.entry
    if (now.alias_only, now.name, now.alias) != (planned.alias_only, given.name, given.alias):
        return False
    if now.alias_only:
        return True
    fields = ("enabled", "static", "address", "serial")
    return all(getattr(now, f) == getattr(given, f) for f in fields)


# The most bytes a document may have, as the tool takes: far more than a
# configuration needs.
DOCUMENT_LIMIT = 64 << 20


class _Repeated:
    """What an object that gives a key twice parses as: its pairs and the
    place of the first repeated key, so that the key's path can be found."""

    def __init__(self, pairs: List[Tuple[str, Any]], at: int) -> None:
        self.pairs = pairs
        self.at = at


def _first_repeat(parsed: object) -> Optional[str]:
    """The path of the first key, in the document's order, that its object
    gives twice. Walked without recursion: a document may nest deeply."""
    todo: List[Tuple[object, str, bool]] = [(parsed, "$", False)]
    while todo:
        value, path, report = todo.pop()
        if report:
            return path
        if isinstance(value, _Repeated):
            # What comes before the repeated key comes first.
            todo.append((None, f"{path}.{value.pairs[value.at][0]}", True))
            todo.extend((v, f"{path}.{k}", False) for k, v in reversed(value.pairs[: value.at]))
        elif isinstance(value, dict):
            todo.extend((v, f"{path}.{k}", False) for k, v in reversed(list(value.items())))
        elif isinstance(value, list):
            todo.extend((v, f"{path}[{i}]", False) for i, v in reversed(list(enumerate(value))))
    return None


def _parse(document: Union[Mapping[str, Any], str, bytes]) -> object:
    if not isinstance(document, (str, bytes, bytearray)):
        return document
    size = len(document.encode("utf-8", "surrogatepass")) if isinstance(document, str) else len(document)
    if size > DOCUMENT_LIMIT:
        raise DocumentError("$", f"larger than {DOCUMENT_LIMIT >> 20} MiB, the most a document may be")
    repeated = False

    def pairs(given: List[Tuple[str, Any]]) -> object:
        nonlocal repeated
        obj: Dict[str, Any] = {}
        for at, (key, value) in enumerate(given):
            if key in obj:
                repeated = True
                return _Repeated(given, at)
            obj[key] = value
        return obj

    try:
        parsed = json.loads(document, object_pairs_hook=pairs)
    except ValueError as e:
        raise DocumentError("$", f"not JSON: {e}") from None
    except RecursionError:
        raise DocumentError("$", "nested too deeply") from None
    if repeated:
        path = _first_repeat(parsed)
        raise DocumentError(path or "$", "the key is given twice in its object")
    return parsed


def import_document(cfg: "Config", document: Union[Mapping[str, Any], str, bytes], dry_run: bool) -> List[str]:
    """Checks `document` whole, applies what it holds to `cfg` (to a copy
    that is then dropped, for a dry run) and tells what changed."""
    from .config import Config

    try:
        plan = _plan_of(_parse(document))
    except RecursionError:
        # A document given as objects may nest as deeply as Python allows.
        raise DocumentError("$", "nested too deeply") from None
    _refuse_repeats([*(plan.tables or ()), *(plan.alias_only or ())])
    target = Config(cfg._live().trial_copy()) if dry_run else cfg
    try:
        before = export_document(target)
        written: Optional[List[_Planned]] = None
        if plan.tables is not None or plan.alias_only is not None:
            # The part the document does not hold is the file's.
            now = target.resources
            kept = [_Planned(r, "", r.alias_only) for r in now]
            tables = plan.tables if plan.tables is not None else [p for p in kept if not p.alias_only]
            alias_only = plan.alias_only if plan.alias_only is not None else [p for p in kept if p.alias_only]
            written = [*tables, *alias_only]
            _refuse_repeats(written)
            if len(written) == len(now) and all(map(_same_entry, now, written)):
                written = None
        for name, value in plan.settings:
            setattr(target.settings, name, value)
        for board, flag in plan.boards:
            target.boards[board] = flag
        if written is not None:
            target.replace_resources(p.entry for p in written)
        return diff_documents(before, export_document(target))
    finally:
        if dry_run:
            target.discard()


# -- what differs between two documents


def _show(value: object) -> str:
    if value is None:
        return "(none)"
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def _field(obj: object, name: str) -> Any:
    return obj.get(name) if isinstance(obj, Mapping) else None


def _compare_fields(out: List[str], prefix: str, x: object, y: object, skipped: Tuple[str, ...] = ()) -> None:
    # The fields that differ, in the order of `x`, then those only `y` has.
    keys: Dict[str, None] = {}
    for obj in (x, y):
        if isinstance(obj, Mapping):
            keys.update((key, None) for key in obj if key not in skipped)
    for key in keys:
        a, b = _field(x, key), _field(y, key)
        if a != b:
            out.append(f"{prefix}{key}: {_show(a)} -> {_show(b)}")


def _text_bytes(field: object) -> bytes:
    raw = _bytes_of(field)
    return b"" if raw is None else raw


def _resources_by_name(doc: Mapping[str, Any]) -> Dict[bytes, Any]:
    # By name, a name that comes again numbered by its place
    # ("GPIB0::1::INSTR (entry 2)"), in the order of the names' bytes.
    named: Dict[bytes, Any] = {}
    seen: Dict[bytes, int] = {}
    for r in _field(doc, "resources") or ():
        name = _text_bytes(_field(r, "name"))
        seen[name] = n = seen.get(name, 0) + 1
        named.setdefault(name if n == 1 else name + f" (entry {n})".encode(), r)
    return dict(sorted(named.items()))


def _alias_only_entries(doc: Mapping[str, Any]) -> List[Tuple[bytes, bytes]]:
    listed = _field(doc, "alias_only") or ()
    return sorted({(_text_bytes(_field(r, "name")), _text_bytes(_field(r, "alias"))) for r in listed})


def _board_flag(doc: Mapping[str, Any], board: str) -> bool:
    # A board a document does not hold is flagged, as the library reads it.
    flag = _field(_field(doc, "boards"), board)
    return flag if isinstance(flag, bool) else True


def diff_documents(a: Mapping[str, Any], b: Mapping[str, Any]) -> List[str]:
    """What differs from document `a` to document `b` in meaning, one line
    each, as ``iniconf diff`` prints it: the settings in the tool's order,
    the boards in number order (one a document lacks is flagged), the
    resources by name, only their fields that differ, and the alias-only
    entries."""
    out: List[str] = []
    for setting, _ in SETTING_ITEMS:
        was, now = _field(_field(a, "settings"), setting), _field(_field(b, "settings"), setting)
        if was != now:
            out.append(f"settings.{setting}: {_show(was)} -> {_show(now)}")
    boards: Set[int] = set()
    for doc in (a, b):
        held = _field(doc, "boards")
        if isinstance(held, Mapping):
            boards.update(int(k) for k in held if isinstance(k, str) and _BOARD.match(k) and int(k) <= _MAX_U32)
    for board in sorted(boards):
        x_flag, y_flag = _board_flag(a, str(board)), _board_flag(b, str(board))
        if x_flag != y_flag:
            out.append(f"boards.{board}: {json.dumps(x_flag)} -> {json.dumps(y_flag)}")
    x, y = _resources_by_name(a), _resources_by_name(b)
    out.extend(f"- resource {_str(name)}" for name in x if name not in y)
    for name, r in y.items():
        if name not in x:
            out.append(f"+ resource {_str(name)}")
            continue
        _compare_fields(out, f"resource {_str(name)}.", x[name], r, ("name", "serial"))
        _compare_fields(out, f"resource {_str(name)}.serial.", _field(x[name], "serial"), _field(r, "serial"))
    p, q = _alias_only_entries(a), _alias_only_entries(b)
    out.extend(f"- alias-only {_str(name)} (alias {_str(alias)})" for name, alias in p if (name, alias) not in q)
    out.extend(f"+ alias-only {_str(name)} (alias {_str(alias)})" for name, alias in q if (name, alias) not in p)
    return out
