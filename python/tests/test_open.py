# SPDX-License-Identifier: MIT
"""Opening, saving and discarding: when the file is written, and what a
failure leaves."""

from __future__ import annotations

import fcntl
import gc
import os
import threading
from pathlib import Path
from typing import Callable

import pytest

import iniconf
from conftest import expected


def test_a_block_that_changes_nothing_leaves_the_file_alone(fixture: Callable[[str], Path]) -> None:
    path = fixture("bench3.ini")
    before = os.stat(path)
    with iniconf.open(path) as cfg:
        cfg.resources, cfg.settings.as_dict(), dict(cfg.boards), cfg.export()
    after = os.stat(path)
    assert path.read_bytes() == expected("bench3.ini")
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
    assert sorted(os.listdir(path.parent)) == ["bench3.ini"]  # not even a lock file


@pytest.mark.parametrize(
    "same",
    [
        lambda cfg: setattr(cfg.settings, "srq_poll_time", cfg.settings.srq_poll_time),
        lambda cfg: cfg.boards.__setitem__(1, cfg.boards[1]),
        lambda cfg: cfg.replace_resources(cfg.resources),
        lambda cfg: (setattr(cfg.settings, "srq_poll_time", 1), setattr(cfg.settings, "srq_poll_time", 500)),
    ],
    ids=["a setting", "a board", "the list", "a setting and back"],
)
def test_a_block_whose_sets_leave_the_bytes_as_they_were_writes_nothing(
    fixture: Callable[[str], Path], same: Callable[[iniconf.Config], object]
) -> None:
    path = fixture("wrenfold.ini")
    os.utime(path, ns=(10**18, 10**18))
    before = os.stat(path)
    with iniconf.open(path) as cfg:
        same(cfg)
        assert cfg.changed
    after = os.stat(path)
    assert path.read_bytes() == expected("wrenfold.ini")
    assert (after.st_ino, after.st_mtime_ns) == (before.st_ino, before.st_mtime_ns)
    assert sorted(os.listdir(path.parent)) == ["wrenfold.ini"]


def test_an_exception_in_the_block_discards_the_changes(fixture: Callable[[str], Path]) -> None:
    path = fixture("bench3.ini")
    with pytest.raises(KeyError):
        with iniconf.open(path) as cfg:
            cfg.settings.srq_poll_time = 1
            cfg.add("GPIB0::9::INSTR", "psu")
            cfg.remove("no such resource")
    assert path.read_bytes() == expected("bench3.ini")
    assert cfg.closed


def test_the_machine_configuration_follows_vxipnppath(machine_file: Path) -> None:
    assert iniconf.machine_path() == str(machine_file)
    with iniconf.open() as cfg:
        assert (cfg.path, cfg.existed) == (str(machine_file), False)
    assert not machine_file.exists()  # nothing changed: the defaults are not written
    with iniconf.open() as cfg:
        cfg.settings.srq_poll_time = 250
    assert machine_file.read_bytes() == expected("defaults_srq250.ini")


def test_a_machine_path_too_long_is_refused(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setenv("VXIPNPPATH", "/" + "x" * 120)
    with pytest.raises(iniconf.OpenError) as refused:
        iniconf.open()
    assert refused.value.code == -1


def test_a_given_file_must_exist_unless_created(tmp_path: Path) -> None:
    path = tmp_path / "new" / "bench.ini"
    with pytest.raises(iniconf.OpenError, match="does not exist"):
        iniconf.open(path)
    assert not (tmp_path / "new").exists()
    with iniconf.open(path, create=True) as cfg:
        cfg.add("GPIB0::1::INSTR", "dmm")
    assert b"Name0=GPIB0::1::INSTR" in path.read_bytes()


def test_a_file_that_cannot_be_read_is_refused_with_the_reason(tmp_path: Path) -> None:
    # A directory where the file should be: there, and not readable as one.
    path = tmp_path / "wrenfold.ini"
    path.mkdir()
    with pytest.raises(iniconf.OpenError) as refused:
        iniconf.open(path)
    assert refused.value.code == -1
    assert refused.value.reason and str(path) in str(refused.value)


def test_a_failed_save_tells_why_and_leaves_the_file(fixture: Callable[[str], Path]) -> None:
    path = fixture("bench3.ini")
    path.chmod(0o444)  # marked read-only by its owner: never replaced, even by root
    with pytest.raises(iniconf.SaveError) as failed:
        with iniconf.open(path) as cfg:
            cfg.settings.srq_poll_time = 1
    assert (failed.value.code, failed.value.step) == (-6, "save")
    assert "read-only" in (failed.value.reason or "")
    assert path.read_bytes() == expected("bench3.ini")
    assert cfg.closed


def hold_lock(path: Path) -> int:
    """Takes a configuration's save lock, as another program's save would."""
    fd = os.open(path.parent / f".{path.name}.lock", os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(fd, fcntl.LOCK_EX)
    return fd


def test_a_save_waits_for_the_lock_no_longer_than_its_deadline(fixture: Callable[[str], Path]) -> None:
    path = fixture("bench3.ini")
    held = hold_lock(path)
    try:
        with pytest.raises(iniconf.SaveError) as failed:
            with iniconf.open(path) as cfg:
                cfg.settings.srq_poll_time = 1
        assert (failed.value.code, failed.value.step) == (-6, "lock")
    finally:
        os.close(held)
    assert path.read_bytes() == expected("bench3.ini")


def test_no_lock_is_held_while_a_configuration_is_open(fixture: Callable[[str], Path]) -> None:
    # A block that talks to its instruments between the open and the close
    # keeps no other program's save waiting; lock=True, which did, is refused.
    path = fixture("bench3.ini")
    lock = path.parent / ".bench3.ini.lock"

    def lock_is_free() -> bool:
        fd = os.open(lock, os.O_RDWR | os.O_CREAT, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
        finally:
            os.close(fd)

    with iniconf.open(path) as cfg:
        cfg.settings.srq_poll_time = 250
        assert lock_is_free()
    assert b"SRQPollTime=250\r\n" in path.read_bytes()
    with pytest.raises(iniconf.InvalidArgumentError, match="save_if_unchanged"):
        iniconf.open(path, lock=True)


def test_save_if_unchanged_saves_only_a_file_no_one_else_saved(fixture: Callable[[str], Path]) -> None:
    path = fixture("bench3.ini")
    cfg = iniconf.open(path)
    cfg.settings.srq_poll_time = 250
    assert cfg.save_if_unchanged() is True and cfg.closed
    saved = path.read_bytes()
    assert saved == expected("bench3.ini").replace(b"SRQPollTime=500", b"SRQPollTime=250")

    # Another program saves between this one's read and its save: nothing
    # is written, and the other's file stays whole.
    mine = iniconf.open(path)
    mine.settings.srq_poll_time = 1
    with iniconf.open(path) as other:
        other.settings.min_async_count = 4096
    theirs = path.read_bytes()
    assert theirs != saved
    assert mine.save_if_unchanged() is False and mine.closed
    assert path.read_bytes() == theirs

    # Nothing set: nothing to save, and nothing to refuse.
    with iniconf.open(path) as idle:
        assert idle.save_if_unchanged() is True
    assert path.read_bytes() == theirs


def test_two_editors_of_one_file_both_keep_their_changes(fixture: Callable[[str], Path]) -> None:
    path = fixture("all_kinds.ini")
    first = iniconf.open(path)
    with iniconf.open(path) as second:
        second.add("GPIB0::7::INSTR", "psu")
        second.settings.min_async_count = 4096
    first.remove("dmm")
    first.settings.srq_poll_time = 250
    first.close()  # the file moved since its open: its changes go onto what the second saved
    assert path.read_bytes() == expected("all_kinds_two_editors.ini")


def test_a_closed_configuration_refuses_every_call(fixture: Callable[[str], Path]) -> None:
    with iniconf.open(fixture("bench3.ini")) as cfg:
        pass
    for call in (lambda: cfg.resources, lambda: cfg.settings.srq_poll_time, lambda: cfg.close(),
                 lambda: cfg.add("GPIB0::1::INSTR"), lambda: cfg.export()):
        with pytest.raises(iniconf.InvalidHandleError) as refused:
            call()
        assert refused.value.code == -7


def test_a_configuration_dropped_unclosed_discards_its_changes(fixture: Callable[[str], Path]) -> None:
    path = fixture("bench3.ini")
    cfg = iniconf.open(path)
    cfg.settings.srq_poll_time = 1
    with pytest.warns(ResourceWarning, match="not closed"):
        del cfg
        gc.collect()
    assert path.read_bytes() == expected("bench3.ini")


def test_saves_in_threads_keep_list_reads_elsewhere_whole(fixture: Callable[[str], Path]) -> None:
    # All list reads share the library's serial blocks; a save that waits for
    # the lock lets other threads run meanwhile, and their reads must not
    # meet it inside the library.
    reader_path, writer_path = fixture("bench3.ini"), fixture("all_kinds.ini")
    stop = threading.Event()
    failures: list[str] = []

    def write() -> None:
        n = 0
        while not stop.is_set():
            with iniconf.open(writer_path) as cfg:
                cfg.update("ASRL2::INSTR", serial=iniconf.SerialSettings("COM9", n % 1000 + 1))
            n += 1

    writer = threading.Thread(target=write)
    writer.start()
    try:
        for _ in range(200):
            with iniconf.open(reader_path) as cfg:
                serial = next(r for r in cfg.resources if r.serial is not None).serial
            if serial != iniconf.SerialSettings(" COM1 ", 19200, 7, 2, 20, 6):
                failures.append(repr(serial))
    finally:
        stop.set()
        writer.join()
    assert failures == []
