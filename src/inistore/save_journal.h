// SPDX-License-Identifier: MIT
// The journal of the saves in place: how a file that its writer may not
// replace (a directory that takes no new file from them, or a new file that
// could not keep the old one's owner) is rewritten so that no reader of the
// library ever sees a mixture of two versions, and a crash, a kill or a
// failure at any step leaves the old text or the new one.
//
// The journal is the file ".<base>.journal" beside the target
// (Platform::openJournal): readable by the target's readers, writable only
// by its writers. It holds a header, then the new text, then the old text:
//
//   0  magic "INICFJ1\n"       40  length of the new text
//   8  sequence number         48  checksum of the new text
//  16  state                   56  length of the old text
//  24  the target's device     64  checksum of the old text
//  32  the target's inode      72  checksum of bytes 0 to 71
//
// every number eight bytes, least significant first; the checksums are
// 64-bit FNV-1a. The header lies within the file's first 512 bytes, so a
// power loss leaves it whole or torn, never half another header: a torn one
// (its checksum wrong) is no header. The sequence number grows by one with
// every header written.
//
// A writer, under the save lock, with the journal opened (made where it is
// missing) and the directory flushed, so that a new journal keeps its name:
//   1. writes the new and the old text after the header, and flushes them;
//   2. writes the header with the state Forward and flushes it: from here
//      on the journal stands for the new text;
//   3. rewrites the target: room reserved, the text written, the file cut
//      to its length, flushed;
//   4. writes the header with the state Idle, flushes it, and cuts the
//      journal to its header.
// A failure before 3 touches the target leaves the target as it was: the
// header goes back to Idle and the save fails. A failure after it rolls
// back: the header says Back, the old text is written back, the header
// says Idle, and the save fails, the file then exactly as it was. Where
// even the header cannot be set to Back, the rewrite is finished instead
// and the save succeeds. So a failed save always means the file (as every
// reader of the library sees it, and byte for byte once the journal is
// done with) is as it was.
//
// The next saver, as soon as it holds the lock and before it reads the
// target, finishes what a killed writer left: a header saying Forward or
// Back whose texts' checksums are good is written to the target (the same
// file: device and inode are checked where the system has them), then the
// header says Idle. Anything else (no header, a torn one, Idle) means the
// target was never touched. The file wins over the journal: it is written
// only while it is a moment of that rewrite (each byte the old or the new
// text's at its place, or a zero of the room reserved; a length between
// the two); one written since by someone else is kept as it is.
//
// A reader takes no lock, so that one who may only read can never delay a
// save: it reads the header, the target, and the header again. The same
// header both times (or no journal both times) means no rewrite ran while
// it read; a header saying Forward or Back means the target may be half
// written, and the reader takes the journal's whole text of that state
// instead (its checksums good), while the target it read is a moment of
// that rewrite. Anything else is read again, a bounded number of times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace inistore {

inline constexpr std::size_t kJournalHeaderSize = 80;

enum class JournalState : std::uint64_t { Idle = 0, Forward = 1, Back = 2 };

struct JournalHeader {
  std::uint64_t sequence = 0;
  JournalState state = JournalState::Idle;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t newLength = 0;
  std::uint64_t newSum = 0;
  std::uint64_t oldLength = 0;
  std::uint64_t oldSum = 0;
};

std::uint64_t journalChecksum(std::string_view text);
std::string encodeJournalHeader(const JournalHeader& header);
// False when `bytes` do not start with a whole, valid header.
bool decodeJournalHeader(std::string_view bytes, JournalHeader& header);

// Rewrites the target, whose lock the caller holds and which was found as
// `facts` say, with `text`, through the journal (steps 1 to 4). True: the
// target holds `text`. False, with the reason in `error`: it is as it was.
bool rewriteThroughJournal(platform::Platform& os, const platform::SaveTarget& target,
                           const platform::TargetFacts& facts, const std::string& text, platform::IoError& error);

// Finishes the rewrite in place that a killed writer left, under the lock.
// False, with the reason, when one is left that could not be finished.
bool finishInterruptedRewrite(platform::Platform& os, const platform::SaveTarget& target, platform::IoError& error);

// Makes the journal ready for the writers of a file that others may write
// but who may not make files beside it (`create`), and gives one that is
// there the file's rights again where this saver may: best effort, by a
// saver that may make files beside it.
void prepareJournal(platform::Platform& os, const platform::SaveTarget& target, bool create);

// A reader's whole read of the file at `path`, as Platform::readFile, that
// never returns a text a rewrite in place has half written.
platform::ReadResult readThroughJournal(platform::Platform& os, const std::string& path, std::string& text,
                                        platform::IoError& error);

}  // namespace inistore
