// SPDX-License-Identifier: MIT
// The save lock on POSIX systems: flock on the file ".<base>.lock" beside
// the configuration, whose rights follow the configuration's.
//
// The lock is the file that the lock name names while it fits: a regular
// file of one link whose rights let in exactly those who may write the
// configuration (posix::lockFits). A saver holds the lock once it has
// flock on an open file and has seen, after taking it, that the name still
// names that file and that it still fits; otherwise it lets go and looks
// again.
//
// A lock that does not fit is replaced, never changed: a new file, made
// unnamed with fitting rights and locked by its maker, is linked in as
// ".<base>.lock.<device>.<inode>" (the old file's identity: one such name
// for each old file) and renamed over the lock name. Only the saver that
// holds flock on the file that this second name names, and has seen after
// taking it that the name names it, may rename it, and only while the lock
// name still names the old file, which that saver keeps open so that its
// identity is not reused. Anything else at the second name (a file that
// does not fit, a link, a FIFO, a directory) is no saver's and loses the
// name unopened, so that nothing a user left there while she could make
// files makes a save wait once she may not write. So every change of the
// lock name replaces the very file that its replacer judged, and two
// replacers never both succeed. A lock that does not fit is taken where
// it is free and replaced while held, and otherwise replaced without
// waiting for it (whoever holds it may be a user who may no longer write
// the configuration); one whose rights fit but that has other links is
// waited for and replaced while held. A lease on the lock, which its
// owner may take and which keeps it from being opened for writing, counts
// as holding it. While the configuration does not exist yet, the lock is
// used as it is, and the first save makes it anew, while holding it, for
// the rights it gives the new configuration.
//
// Why no two savers hold two different locks at once: a saver holds only a
// lock that fits, and a fitting lock is replaced only by a saver holding it,
// so the name moves away from a held lock only when its rights stop fitting
// while it is held: when the configuration's owner or root changes the
// configuration's rights, or the lock's owner the lock's, during a save.
// Such a saver cannot be told from one that a revoked user keeps open from
// before, which no save may wait for.
#pragma once

#include <chrono>

#include "platform/platform.h"

namespace platform::posix {

// Takes the save lock of `target`, waiting at most `timeout` for another
// saver: the open lock file, or -1 with the reason in `error`, which names
// the lock file.
int takeLock(const SaveTarget& target, std::chrono::milliseconds timeout, IoError& error);

}  // namespace platform::posix
