# SPDX-License-Identifier: MIT
"""Opening the configuration's resources by alias through PyVISA and
pyvisa-py, against instruments on this machine: a TCP socket instrument on
127.0.0.1 and a serial one on a pseudo-terminal pair made by socat."""

from __future__ import annotations

import os
import re
import shutil
import socket
import subprocess
import sys
import termios
import threading
import time
from pathlib import Path
from typing import Any, Dict, Iterator, List, Tuple

import pytest
import pyvisa
from pyvisa import constants

import iniconf
import iniconf.visa
from iniconf import FlowControl, Parity, SerialSettings, StopBits

pytestmark = pytest.mark.visa


@pytest.fixture
def rm() -> Iterator[Any]:
    manager = pyvisa.ResourceManager("@py")
    yield manager
    manager.close()


def answer_idn(read_line, write, who: bytes) -> None:
    """What the instruments do: answer *IDN? with who they are."""
    line = read_line()
    if line.strip() == b"*IDN?":
        write(b"Wrenfold," + who + b",0042,1.0\n")


@pytest.fixture
def tcp_instrument() -> Iterator[Tuple[int, List[bytes]]]:
    server = socket.create_server(("127.0.0.1", 0))
    peers: List[bytes] = []

    def serve() -> None:
        connection, peer = server.accept()
        peers.append(peer[0].encode())
        with connection, connection.makefile("rwb") as stream:
            answer_idn(stream.readline, lambda data: (stream.write(data), stream.flush()), b"Meter")

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    yield server.getsockname()[1], peers
    thread.join(timeout=10)
    server.close()


def test_a_socket_instrument_opens_by_its_alias(rm: Any, tcp_instrument: Tuple[int, List[bytes]]) -> None:
    port, peers = tcp_instrument
    # The machine's configuration, where VXIPNPPATH says it is.
    with iniconf.open() as cfg:
        cfg.add(f"TCPIP0::127.0.0.1::{port}::SOCKET", "meter")
    meter = iniconf.visa.open_resource(rm, "METER", read_termination="\n", write_termination="\n", timeout=5000)
    try:
        assert meter.resource_name == f"TCPIP0::127.0.0.1::{port}::SOCKET"
        assert meter.query("*IDN?") == "Wrenfold,Meter,0042,1.0"
    finally:
        meter.close()
    assert peers == [b"127.0.0.1"]


@pytest.fixture
def serial_line(tmp_path: Path) -> Iterator[Tuple[Path, Path]]:
    """A pseudo-terminal pair: the host's end, for PyVISA, and the
    instrument's."""
    socat = shutil.which("socat")
    assert socat, "socat makes the serial line (scripts/install-deps python installs it)"
    host, instrument = tmp_path / "ttyHOST", tmp_path / "ttyINST"
    process = subprocess.Popen(
        [socat, f"PTY,raw,echo=0,link={instrument}", f"PTY,raw,echo=0,link={host}"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 10
    while not (host.exists() and instrument.exists()):
        assert process.poll() is None, process.stderr.read()  # type: ignore[union-attr]
        assert time.monotonic() < deadline, "socat made no pseudo-terminals"
        time.sleep(0.01)
    yield host, instrument
    process.terminate()
    process.wait(timeout=10)


def serial_instrument(path: Path) -> threading.Thread:
    def serve() -> None:
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        try:
            received = b""
            while not received.endswith(b"\n"):
                received += os.read(fd, 64)
            answer_idn(lambda: received, lambda data: os.write(fd, data), b"Scale")
        finally:
            os.close(fd)

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    return thread


def line_settings(path: Path) -> Dict[str, Any]:
    """The port's settings as the system holds them (termios): what PyVISA
    made of the configuration's, seen from outside PyVISA."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        iflag, _, cflag, _, ispeed, ospeed, _ = termios.tcgetattr(fd)
    finally:
        os.close(fd)
    sizes = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}
    return {
        "speed": (ispeed, ospeed),
        "data_bits": sizes[cflag & termios.CSIZE],
        "parity": "none" if not cflag & termios.PARENB else "odd" if cflag & termios.PARODD else "even",
        "two_stop_bits": bool(cflag & termios.CSTOPB),
        "rts_cts": bool(cflag & termios.CRTSCTS),
        "xon_xoff": bool(iflag & termios.IXON) and bool(iflag & termios.IXOFF),
    }


# A pseudo-terminal holds 8 data bits and no parity whatever it is told,
# so those two stay at that here; the others differ from a port's defaults.
@pytest.mark.parametrize(
    "given, seen",
    [
        ({}, {"speed": (termios.B19200,) * 2, "data_bits": 8, "parity": "none", "two_stop_bits": True,
              "rts_cts": True, "xon_xoff": False}),
        ({"baud_rate": 4800, "flow_control": constants.ControlFlow.xon_xoff},
         {"speed": (termios.B4800,) * 2, "data_bits": 8, "parity": "none", "two_stop_bits": True,
          "rts_cts": False, "xon_xoff": True}),
    ],
    ids=["the configuration's settings", "the caller's before the configuration's"],
)
def test_a_serial_instrument_opens_by_its_alias_with_its_line_settings(
    rm: Any, serial_line: Tuple[Path, Path], tmp_path: Path, given: Dict[str, Any], seen: Dict[str, Any]
) -> None:
    host, instrument = serial_line
    path = tmp_path / "bench.ini"
    with iniconf.open(path, create=True) as cfg:
        cfg.add("ASRL1::INSTR", "scale", serial=SerialSettings(str(host), 19200, 8, Parity.NONE, StopBits.TWO,
                                                              FlowControl.RTS_CTS))
    answering = serial_instrument(instrument)
    scale = iniconf.visa.open_resource(rm, "scale", config=path, read_termination="\n", write_termination="\n",
                                       timeout=5000, **given)
    try:
        assert line_settings(host) == seen
        assert scale.query("*IDN?") == "Wrenfold,Scale,0042,1.0"
    finally:
        scale.close()
    answering.join(timeout=10)


class Recorder:
    """A resource manager that records what it is asked to open."""

    def __init__(self, backend_module: str) -> None:
        self.visalib = type("Library", (), {"__module__": backend_module})()
        self.opened: List[Tuple[str, Dict[str, Any]]] = []

    def open_resource(self, name: str, **kwargs: Any) -> str:
        self.opened.append((name, kwargs))
        return name


@pytest.fixture
def bench(tmp_path: Path) -> Path:
    path = tmp_path / "bench.ini"
    with iniconf.open(path, create=True) as cfg:
        cfg.add("ASRL4::INSTR", "probe", serial=SerialSettings("/dev/ttyUSB3", 1200, 7, Parity.EVEN,
                                                              StopBits.ONE_AND_HALF, FlowControl.NONE))
        cfg.add("GPIB0::22::INSTR", "dmm")
    return path


@pytest.mark.parametrize(
    "backend, asked, opened",
    [
        ("pyvisa_py.highlevel", {}, ("ASRL/dev/ttyUSB3::INSTR", {
            "baud_rate": 1200, "data_bits": 7, "parity": constants.Parity.even,
            "stop_bits": constants.StopBits.one_and_a_half})),
        ("pyvisa.ctwrapper.highlevel", {"timeout": 10}, ("ASRL4::INSTR", {
            "baud_rate": 1200, "data_bits": 7, "parity": constants.Parity.even,
            "stop_bits": constants.StopBits.one_and_a_half, "flow_control": constants.ControlFlow.none,
            "timeout": 10})),
        ("pyvisa_py.highlevel", {"parity": constants.Parity.odd}, ("ASRL/dev/ttyUSB3::INSTR", {
            "baud_rate": 1200, "data_bits": 7, "parity": constants.Parity.odd,
            "stop_bits": constants.StopBits.one_and_a_half})),
    ],
    ids=["pyvisa-py, by the port's name", "another backend, by the configured name", "the caller's parity"],
)
def test_serial_settings_become_pyvisas_attributes(bench: Path, backend: str, asked: Dict[str, Any],
                                                   opened: Tuple[str, Dict[str, Any]]) -> None:
    rm = Recorder(backend)
    iniconf.visa.open_resource(rm, "probe", config=bench, **asked)  # type: ignore[arg-type]
    assert rm.opened == [opened]


def test_names_the_configuration_does_not_list_pass_through(bench: Path) -> None:
    rm = Recorder("pyvisa_py.highlevel")
    with iniconf.open(bench) as cfg:
        for text in ("dmm", "GPIB0::22::INSTR", "TCPIP0::10.0.0.9::inst0::INSTR"):
            iniconf.visa.open_resource(rm, text, config=cfg, timeout=1)  # type: ignore[arg-type]
        assert not cfg.changed
    assert rm.opened == [("GPIB0::22::INSTR", {"timeout": 1}), ("GPIB0::22::INSTR", {"timeout": 1}),
                         ("TCPIP0::10.0.0.9::inst0::INSTR", {"timeout": 1})]


def test_the_package_does_without_pyvisa(bench: Path) -> None:
    script = (
        "import sys; sys.modules['pyvisa'] = None\n"
        "import iniconf, iniconf.visa\n"
        f"print(iniconf.visa.lookup('dmm', {str(bench)!r})[0])\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=False)
    assert (done.returncode, done.stdout) == (0, "GPIB0::22::INSTR\n"), done.stderr


def test_alias_only_entries_and_second_aliases_open_by_their_alias(bench: Path) -> None:
    with iniconf.open(bench) as cfg:
        cfg.set_alias("TCPIP0::127.0.0.1::5025::SOCKET", "ghost")  # no table entry: an alias-only entry
    # A second alias of the meter, written by hand.
    bench.write_bytes(bench.read_bytes().replace(b"NumAliases=3", b"NumAliases=4\nAlias3='meter','GPIB0::22::INSTR'"))
    rm = Recorder("pyvisa_py.highlevel")
    for alias in ("ghost", "meter"):
        iniconf.visa.open_resource(rm, alias, config=bench)  # type: ignore[arg-type]
    assert rm.opened == [("TCPIP0::127.0.0.1::5025::SOCKET", {}), ("GPIB0::22::INSTR", {})]


@pytest.mark.parametrize("key, code", [(b"StopBits0=15", b"StopBits0=1"), (b"Parity0=2", b"Parity0=9"),
                                       (b"FlowCtrl0=0", b"FlowCtrl0=3")])
def test_a_code_pyvisa_has_no_value_for_names_the_resource_key_and_file(bench: Path, key: bytes, code: bytes) -> None:
    bench.write_bytes(bench.read_bytes().replace(key, code))
    written = code.decode().replace("0=", "=")
    with pytest.raises(iniconf.InvalidArgumentError, match=f"^ASRL4::INSTR: {written} in {re.escape(str(bench))} is no value"):
        iniconf.visa.open_resource(Recorder("pyvisa.highlevel"), "probe", config=bench)  # type: ignore[arg-type]
