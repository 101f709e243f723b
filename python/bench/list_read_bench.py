# SPDX-License-Identifier: MIT
"""Reading a configuration of 10,000 resources into Resource dataclasses,
against the C API's list read of the same file, measured in the same run.

    python3 bench/list_read_bench.py --library ../build/ci/libiniconf.so

The C side is the shared library through ctypes, as a C program calls it:
cfgOpenIni (VXIPNPPATH names the file's directory), cfgGetConfigItem item 7,
free, cfgClose. The Python side is iniconf.open(path), cfg.resources,
discard. Both read the file on a memory file system (/dev/shm where there is
one, else the temporary directory; --dir names another), interleaved,
several rounds; the medians and their ranges are printed, with the ratios.
"""

from __future__ import annotations

import argparse
import ctypes
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, List, Tuple

import iniconf
from iniconf import Resource, SerialSettings

CFG_ITEM_RESOURCES = 7


def record(i: int) -> Resource:
    """Resource i of the generated list, as the C round trip's benchmark
    makes them: GPIB, GPIB-VXI, VXI and TCPIP names, every one valid and
    different, an alias on every other."""
    kind, round_ = i % 10, i // 10
    gpib, gpib_vxi = round_ * 4 + kind, round_ * 2 + (kind - 7)
    if kind < 4 and gpib < 128 * 31 * 31:
        name = f"GPIB{gpib // 961}::{gpib % 31}::{gpib // 31 % 31}::INSTR"
        extra = {"static": i % 3 == 0}
    elif kind in (7, 8) and gpib_vxi < 128 * 256:
        name = f"GPIB-VXI{gpib_vxi // 256}::{gpib_vxi % 256}::INSTR"
        extra = {"static": i % 3 == 0, "address": gpib_vxi % 256}
    elif kind == 9 and round_ < 512:
        name = f"VXI0::{round_}::INSTR"
        extra = {"static": i % 3 == 0}
    else:
        net = 10 if 4 <= kind <= 6 else 11
        name = f"TCPIP0::{net}.{i // 65536 % 256}.{i // 256 % 256}.{i % 256}::inst0::INSTR"
        extra = {}
    return Resource(name, f"instrument{i}" if i % 2 == 0 else "", **extra)  # type: ignore[arg-type]


def make_file(directory: Path, count: int) -> Path:
    path = directory / "win95" / "Ambrel" / "wrenfold.ini"
    records = [record(i) for i in range(count)]
    ports = range(1, min(256, count // 100) + 1)  # a few serial resources
    records += [Resource(f"ASRL{p}::INSTR", serial=SerialSettings(f"COM{p}", 19200)) for p in ports]
    with iniconf.open(path, create=True) as cfg:
        cfg.replace_resources(records)
    return path


class CList(ctypes.Structure):
    _fields_ = [("count", ctypes.c_uint32), ("records", ctypes.c_void_p)]


def c_reader(library: str) -> Callable[[], Tuple[float, float, int]]:
    lib = ctypes.CDLL(library)
    lib.cfgOpenIni.argtypes = [ctypes.c_int32, ctypes.POINTER(ctypes.c_void_p)]
    lib.cfgGetConfigItem.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(CList)]
    lib.cfgClose.argtypes = [ctypes.c_void_p]
    # The library releases its own arrays: Python's free may be another
    # C runtime's (on Windows it is).
    lib.cfgFreeRsrcList.argtypes = [ctypes.POINTER(CList)]

    def read() -> Tuple[float, float, int]:
        start = time.perf_counter()
        handle = ctypes.c_void_p()
        if lib.cfgOpenIni(0, ctypes.byref(handle)) != 0:
            raise SystemExit("cfgOpenIni failed")
        listed = CList()
        begin = time.perf_counter()
        if lib.cfgGetConfigItem(handle, CFG_ITEM_RESOURCES, ctypes.byref(listed)) != 0:
            raise SystemExit("cfgGetConfigItem failed")
        end = time.perf_counter()
        count = listed.count
        lib.cfgFreeRsrcList(ctypes.byref(listed))
        lib.cfgClose(handle)
        done = time.perf_counter()
        return end - begin, (end - start) + (done - end), count

    return read


def python_reader(path: Path) -> Callable[[], Tuple[float, float, int]]:
    def read() -> Tuple[float, float, int]:
        start = time.perf_counter()
        cfg = iniconf.open(path)
        begin = time.perf_counter()
        resources = cfg.resources
        end = time.perf_counter()
        cfg.discard()
        done = time.perf_counter()
        return end - begin, done - start, len(resources)

    return read


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--library", required=True, help="the shared library, libiniconf.so")
    parser.add_argument("--resources", type=int, default=10_000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--repeats", type=int, default=20, help="reads per round; the best counts")
    parser.add_argument("--dir", help="where to put the file")
    args = parser.parse_args()

    if args.dir:
        root = Path(args.dir)
    else:
        root = Path("/dev/shm") if Path("/dev/shm").is_dir() else Path(tempfile.gettempdir())
    directory = Path(tempfile.mkdtemp(prefix="iniconf-pybench-", dir=root))
    try:
        path = make_file(directory, args.resources)
        os.environ["VXIPNPPATH"] = str(directory)
        readers = {"C": c_reader(args.library), "Python": python_reader(path)}
        lists: dict = {name: [] for name in readers}
        wholes: dict = {name: [] for name in readers}
        counts = set()
        for _ in range(args.rounds):
            for name, read in readers.items():
                best = min((read() for _ in range(args.repeats)), key=lambda t: t[0])
                lists[name].append(best[0])
                wholes[name].append(min(read()[1] for _ in range(args.repeats)))
                counts.add(best[2])
        if len(counts) != 1:
            raise SystemExit(f"the two read different lists: {counts}")

        def show(values: List[float]) -> str:
            ms = [v * 1e3 for v in values]
            return f"{statistics.median(ms):.3f} ms ({min(ms):.3f}-{max(ms):.3f})"

        size = path.stat().st_size / 1e6
        print(f"{counts.pop():,} resources ({size:.2f} MB), {args.rounds} rounds, medians (range):")
        ratio = statistics.median(lists["Python"]) / statistics.median(lists["C"])
        print(f"  list read, C (get item 7)           {show(lists['C'])}")
        print(f"  list read, Python (cfg.resources)   {show(lists['Python'])}   {ratio:.2f} times")
        ratio_whole = statistics.median(wholes["Python"]) / statistics.median(wholes["C"])
        print(f"  open + list read + close, C         {show(wholes['C'])}")
        print(f"  open + list read + close, Python    {show(wholes['Python'])}   {ratio_whole:.2f} times")
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
