# SPDX-License-Identifier: MIT
"""The tool's document of a whole configuration (``"format": "iniconf/1"``).

:meth:`Config.export` makes it and :meth:`Config.import_` applies it, through
the same code as ``iniconf export`` and ``iniconf import``: the same fields in
the same order, the same checks with the same messages, the same lines for
what changes.

A name, an alias or a system name is a JSON string when its bytes are UTF-8;
otherwise it is ``{"latin1": "..."}``, whose string has one character for
each byte, the one of the same number (U+0000 to U+00FF), so that the bytes
come back as they were.
"""

from __future__ import annotations

import json
from typing import TYPE_CHECKING, Any, Dict, List, Mapping, Union

from ._native import _core
from .errors import DocumentError

if TYPE_CHECKING:
    from .config import Config

__all__ = ["FORMAT", "DOCUMENT_LIMIT", "export_document", "import_document", "diff_documents"]

FORMAT = "iniconf/1"
DOCUMENT_LIMIT: int = _core.DOCUMENT_LIMIT
"""The most bytes a document's text may have."""


def export_document(cfg: "Config") -> Dict[str, Any]:
    """Every setting the file holds, every board flag it holds, every
    resource with every field in the order of the full list, and the
    alias-only entries."""
    document: Dict[str, Any] = json.loads(cfg._live().export_document())
    return document


def _text(document: Union[Mapping[str, Any], str, bytes]) -> str:
    """The document as JSON text, as the tool reads it from a file."""
    if isinstance(document, (bytes, bytearray)):
        size = len(document)
        text = bytes(document).decode("utf-8", "surrogateescape")
    elif isinstance(document, str):
        text = document
        size = len(text.encode("utf-8", "surrogatepass"))
    else:
        try:
            text = json.dumps(document, allow_nan=False)
        except RecursionError:
            raise DocumentError("$", "nested too deeply") from None
        except (TypeError, ValueError) as e:
            raise DocumentError("$", f"not JSON: {e}") from None
        size = len(text)
    if size > DOCUMENT_LIMIT:
        raise DocumentError("$", f"larger than {DOCUMENT_LIMIT >> 20} MiB, the most a document may be")
    return text


def import_document(cfg: "Config", document: Union[Mapping[str, Any], str, bytes], dry_run: bool) -> List[str]:
    """Checks `document` whole, applies what it holds to `cfg` (to a copy
    that is then dropped, for a dry run) and tells what changed."""
    text = _text(document)
    if not dry_run:
        cfg._changed()
    return cfg._live().import_document(text, dry_run)


def diff_documents(a: Mapping[str, Any], b: Mapping[str, Any]) -> List[str]:
    """What differs from `a` to `b`, item by item, one line each, as
    ``iniconf diff`` tells it."""
    return _core.diff_documents(json.dumps(a), json.dumps(b))
