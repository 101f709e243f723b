# SPDX-License-Identifier: MIT
"""Opening the configuration's resources by alias with PyVISA.

PyVISA's pure-Python backend (pyvisa-py) knows nothing of this
configuration; :func:`open_resource` resolves an alias through it and opens
the resource with PyVISA's resource manager, with the line settings of a
serial resource as PyVISA's attributes::

    import pyvisa, iniconf.visa
    rm = pyvisa.ResourceManager("@py")
    dmm = iniconf.visa.open_resource(rm, "dmm", read_termination="\\n")
    print(dmm.query("*IDN?"))

PyVISA is needed only here; the rest of the package does without it.
"""

from __future__ import annotations

import os
import sys
from typing import TYPE_CHECKING, Any, Dict, Optional, Tuple, Union

from .config import Config, machine_path
from .config import open as open_config
from .enums import FlowControl, Interface
from .errors import InvalidArgumentError
from .records import Resource

if TYPE_CHECKING:
    import pyvisa

__all__ = ["open_resource", "lookup", "serial_attributes"]

ConfigSource = Union[Config, str, "os.PathLike[str]", None]


def _uses_pyvisa_py(rm: Any) -> bool:
    return type(rm.visalib).__module__.split(".")[0] == "pyvisa_py"


def lookup(name_or_alias: str, config: ConfigSource = None) -> Tuple[str, Optional[Resource]]:
    """The resource name to open for `name_or_alias` and the configuration's
    resource, if it has one: found by its name, or else by its alias (an
    alias-only entry's and a resource's second alias included); else the
    text itself and None (a name the configuration does not list).

    `config` is an open :class:`~iniconf.Config`, the path of a configuration
    file, or None for the machine's. A file opened here is only read.
    """
    if isinstance(config, Config):
        return _lookup_in(config, name_or_alias)
    with open_config(config) as cfg:
        found = _lookup_in(cfg, name_or_alias)
        cfg.discard()
    return found


def _lookup_in(cfg: Config, name_or_alias: str) -> Tuple[str, Optional[Resource]]:
    # As ``iniconf resolve`` finds an alias: in a table entry or in an
    # alias-only entry (a resource's second alias is one).
    found = cfg._entry(name_or_alias, with_alias_only=True)
    if found is None:
        return name_or_alias, None
    if found.alias_only:
        return found.name, cfg.find(found.name)
    return found.name, found


def serial_attributes(resource: Resource, rm: Any = None, *, path: Optional[str] = None) -> Dict[str, Any]:
    """The configuration's line settings of a serial resource as PyVISA's
    attributes (``baud_rate``, ``data_bits``, ``parity``, ``stop_bits``,
    ``flow_control``); empty for any other resource.

    pyvisa-py refuses "no flow control" as an attribute's value, which is
    what a port it opens has anyway, so for that backend it is left out.

    A code that PyVISA has no value for (a hand-written ``StopBits0=1``) is
    refused with :class:`~iniconf.InvalidArgumentError` naming the
    resource, the key and the file (`path`, the configuration's, when
    given).
    """
    if resource.interface != Interface.ASRL or resource.serial is None:
        return {}
    from pyvisa import constants

    s = resource.serial

    def mapped(kind: Any, key: str, code: int, known: str) -> Any:
        try:
            return kind(int(code))
        except ValueError:
            where = f" in {path}" if path else ""
            raise InvalidArgumentError(
                f"{resource.name}: {key}={int(code)}{where} is no value PyVISA has ({known})"
            ) from None

    attrs: Dict[str, Any] = {
        "baud_rate": s.baud_rate,
        "data_bits": s.data_bits,
        "parity": mapped(constants.Parity, "Parity", s.parity, "0 to 4: none, odd, even, mark, space"),
        "stop_bits": mapped(constants.StopBits, "StopBits", s.stop_bits, "10, 15, 20: 1, 1.5, 2 stop bits"),
    }
    if not (s.flow_control == FlowControl.NONE and rm is not None and _uses_pyvisa_py(rm)):
        attrs["flow_control"] = mapped(
            constants.ControlFlow, "FlowCtrl", s.flow_control, "0, 1, 2, 4: none, xon-xoff, rts-cts, dtr-dsr"
        )
    return attrs


def _visa_name(resource: Resource, rm: Any) -> str:
    # pyvisa-py opens "ASRL<port>::INSTR" by the port's system name (on
    # Windows the number of COM<n>), knowing no configuration that would
    # map ASRL1 to a port; other backends are given the configured name.
    if resource.interface != Interface.ASRL or resource.serial is None or not _uses_pyvisa_py(rm):
        return resource.name
    port = resource.serial.system_name
    if not port:
        return resource.name
    if sys.platform == "win32" and port[:3].upper() == "COM":
        port = port[3:]
    return f"ASRL{port}::INSTR"


def open_resource(
    rm: "pyvisa.ResourceManager", name_or_alias: str, *, config: ConfigSource = None, **kwargs: Any
) -> "pyvisa.resources.Resource":
    """Opens a resource of the configuration by its alias or name with
    PyVISA's resource manager `rm`.

    The alias is resolved through the configuration (`config`: an open
    :class:`~iniconf.Config`, a file's path, or None for the machine's). A
    serial resource is opened with the configuration's line settings (baud
    rate, data bits, parity, stop bits, flow control) as PyVISA's attributes,
    unless the caller gives them in `kwargs`; with pyvisa-py it is opened by
    its port's system name. The other `kwargs` go to ``rm.open_resource`` as
    they are (``read_termination``, ``timeout``, ...). A name the
    configuration does not list is opened as it is.

    Raises PyVISA's errors as ``rm.open_resource`` does, and the package's
    (:class:`~iniconf.OpenError`, ...) when the configuration cannot be read.
    """
    name, found = lookup(name_or_alias, config)
    if found is None:
        return rm.open_resource(name, **kwargs)
    if isinstance(config, Config):
        path = config.path
    else:
        path = machine_path() if config is None else os.fspath(config)
    attributes = {**serial_attributes(found, rm, path=path), **kwargs}
    return rm.open_resource(_visa_name(found, rm), **attributes)
