// SPDX-License-Identifier: MIT
#include "inistore/save_journal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace inistore {
namespace {

using platform::FileId;
using platform::IoError;
using platform::Platform;
using platform::ReadResult;
using platform::SaveTarget;

constexpr char kMagic[8] = {'I', 'N', 'I', 'C', 'F', 'J', '1', '\n'};
constexpr std::size_t kSumAt = 72;
// How often a reader reads again while rewrites keep changing the header;
// with the pauses between, a few hundred milliseconds at most.
constexpr int kReadAttempts = 40;
// Longer than any text a journal holds; a header that says more is no
// rewrite's.
constexpr std::uint64_t kLongestText = std::uint64_t{1} << 40;

void put(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// Closes a file on every way out.
class OpenJournal {
 public:
  OpenJournal(Platform& os, FileId file) : os_(os), file_(file) {}
  ~OpenJournal() {
    IoError ignored;
    os_.close(file_, ignored);
  }
  OpenJournal(const OpenJournal&) = delete;
  OpenJournal& operator=(const OpenJournal&) = delete;
  FileId get() const { return file_; }

 private:
  Platform& os_;
  FileId file_;
};

bool writeHeader(Platform& os, FileId journal, const JournalHeader& header, IoError& error) {
  const std::string bytes = encodeJournalHeader(header);
  return os.writeAt(journal, 0, bytes.data(), bytes.size(), error) && os.flush(journal, error);
}

// The header back at Idle, and the journal cut to it: nothing is left to
// finish. Best effort: a journal left longer is only longer.
bool markIdle(Platform& os, FileId journal, std::uint64_t sequence, IoError& error) {
  JournalHeader idle;
  idle.sequence = sequence;
  if (!writeHeader(os, journal, idle, error)) return false;
  IoError ignored;
  os.truncate(journal, kJournalHeaderSize, ignored);
  return true;
}

// Reads `size` bytes at `offset` of the open file; false when they are not
// all there. The room grows with what is read, so that a length no file
// holds asks for no more memory than the file has.
bool readExactly(Platform& os, FileId file, std::uint64_t offset, std::uint64_t size, std::string& out,
                 IoError& error) {
  constexpr std::size_t kPiece = 1 << 20;
  out.clear();
  while (out.size() < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - out.size()));
    const std::size_t had = out.size();
    out.resize(had + want);
    std::size_t got = 0;
    if (!os.readAt(file, offset + had, out.data() + had, want, got, error)) return false;
    out.resize(had + got);
    if (got < want) return false;
  }
  return true;
}

// Writes `text` over the target, which must still be the file `facts`
// describe. `touched` tells whether any of the target's bytes may have
// changed by the time it failed.
bool rewriteTarget(Platform& os, const SaveTarget& target, const platform::TargetFacts& facts, const std::string& text,
                   bool& touched, IoError& error) {
  touched = false;
  FileId id = platform::kInvalidFile;
  std::uint64_t oldSize = 0;
  if (!os.openForRewrite(target, facts, id, oldSize, error)) return false;
  OpenJournal file(os, id);
  // A failed reservation leaves the file as it was.
  if (!os.reserve(file.get(), oldSize, text.size(), error)) return false;
  touched = true;
  return os.rewind(file.get(), error) && os.writeAll(file.get(), text.data(), text.size(), error) &&
         os.truncate(file.get(), text.size(), error) && os.flush(file.get(), error);
}

// The target as it is now: its text and what it is.
bool readTargetNow(Platform& os, const SaveTarget& target, std::string& text, platform::TargetFacts& facts,
                   IoError& error) {
  const ReadResult read = os.readTarget(
      target, [&](std::string_view piece) { text.append(piece); }, facts, error);
  if (read == ReadResult::Read) return true;
  if (read == ReadResult::Missing) {
    error = IoError{IoError::Kind::Refused, "journal", 0, target.path() + " went away during the save"};
  }
  return false;
}

bool sameFile(const platform::TargetFacts& a, const platform::TargetFacts& b) {
  return a.device == b.device && a.inode == b.inode;
}

// What a reader finds of the journal's header: its bytes, empty when
// there is no journal it may read.
std::string headerBytes(Platform& os, const std::string& path) {
  std::string bytes;
  IoError ignored;
  if (os.readJournalOf(path, kJournalHeaderSize, bytes, ignored) != ReadResult::Read) bytes.clear();
  return bytes;
}

// The two texts of a journal whose header reads `head`, when the whole
// journal still has that header and both texts' checksums are good.
struct JournalTexts {
  std::string newText;
  std::string oldText;
  // The text the journal's state stands for.
  const std::string& stateText(const JournalHeader& header) const {
    return header.state == JournalState::Back ? oldText : newText;
  }
};

bool goodTexts(const JournalHeader& header, const JournalTexts& texts) {
  return journalChecksum(texts.newText) == header.newSum && journalChecksum(texts.oldText) == header.oldSum;
}

bool journalTexts(Platform& os, const std::string& path, const std::string& head, const JournalHeader& header,
                  JournalTexts& texts) {
  const std::uint64_t length = kJournalHeaderSize + header.newLength + header.oldLength;
  std::string all;
  IoError ignored;
  if (header.newLength > std::min<std::uint64_t>(kLongestText, SIZE_MAX / 4) ||
      header.oldLength > std::min<std::uint64_t>(kLongestText, SIZE_MAX / 4) ||
      os.readJournalOf(path, static_cast<std::size_t>(length), all, ignored) != ReadResult::Read) {
    return false;
  }
  if (all.size() != length || all.compare(0, kJournalHeaderSize, head) != 0) return false;
  texts.newText = all.substr(kJournalHeaderSize, static_cast<std::size_t>(header.newLength));
  texts.oldText = all.substr(static_cast<std::size_t>(kJournalHeaderSize + header.newLength));
  return goodTexts(header, texts);
}

// Whether `file` is what a rewrite between the two texts, either way, can
// have left at some moment: each byte one of the two texts' bytes at its
// place, or a zero of the room reserved past the shorter one's end, and
// the length of one of them; a length between the two only while room is
// reserved, with nothing but zeros past the shorter one's end. Anything
// else was written since by someone else (an editor, a script), and is
// the file that counts.
bool leftByRewrite(std::string_view file, std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  const std::size_t longer = std::max(a.size(), b.size());
  if (file.size() < shorter || file.size() > longer) return false;
  const bool reserving = file.size() != shorter && file.size() != longer;
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    if (i >= shorter && c == '\0') continue;
    if (reserving && i >= shorter) return false;
    if (!((i < a.size() && c == a[i]) || (i < b.size() && c == b[i]))) return false;
  }
  return true;
}

void pause(int attempt) { std::this_thread::sleep_for(std::chrono::microseconds(200 << (attempt < 5 ? attempt : 5))); }

}  // namespace

std::uint64_t journalChecksum(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

std::string encodeJournalHeader(const JournalHeader& header) {
  std::string out(kMagic, sizeof kMagic);
  put(out, header.sequence);
  put(out, static_cast<std::uint64_t>(header.state));
  put(out, header.device);
  put(out, header.inode);
  put(out, header.newLength);
  put(out, header.newSum);
  put(out, header.oldLength);
  put(out, header.oldSum);
  put(out, journalChecksum(out));
  return out;
}

bool decodeJournalHeader(std::string_view bytes, JournalHeader& header) {
  if (bytes.size() < kJournalHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
  if (get(bytes, kSumAt) != journalChecksum(bytes.substr(0, kSumAt))) return false;
  const std::uint64_t state = get(bytes, 16);
  if (state > static_cast<std::uint64_t>(JournalState::Back)) return false;
  header.sequence = get(bytes, 8);
  header.state = static_cast<JournalState>(state);
  header.device = get(bytes, 24);
  header.inode = get(bytes, 32);
  header.newLength = get(bytes, 40);
  header.newSum = get(bytes, 48);
  header.oldLength = get(bytes, 56);
  header.oldSum = get(bytes, 64);
  return true;
}

bool rewriteThroughJournal(Platform& os, const SaveTarget& target, const platform::TargetFacts& facts,
                           const std::string& text, IoError& error) {
  // The old text, as it is under the lock, for a roll back.
  std::string old;
  platform::TargetFacts now;
  if (!readTargetNow(os, target, old, now, error)) return false;
  if (!sameFile(now, facts)) {
    error = IoError{IoError::Kind::Refused, "journal", 0, target.path() + " changed during the save"};
    return false;
  }
  FileId id = platform::kInvalidFile;
  if (os.openJournal(target, true, id, error) != ReadResult::Read) {
    if (error.kind == IoError::Kind::Permission) {
      error.reason +=
          " (a rewrite in place needs its journal; a save by root, or by the file's owner where the "
          "directory lets them make files, makes it, and `iniconf share` lets every writer save by rename)";
    }
    return false;
  }
  OpenJournal journal(os, id);
  // A journal just made must keep its name through a power loss before the
  // target is touched.
  if (!os.flushDirectory(target, error)) return false;
  std::string head;
  if (!readExactly(os, journal.get(), 0, kJournalHeaderSize, head, error) && error.failed()) return false;
  JournalHeader header;
  if (!decodeJournalHeader(head, header)) header = JournalHeader{};
  std::uint64_t sequence = header.sequence;

  // 1. The texts, durable before anything says they are to be used.
  if (!os.writeAt(journal.get(), kJournalHeaderSize, text.data(), text.size(), error) ||
      !os.writeAt(journal.get(), kJournalHeaderSize + text.size(), old.data(), old.size(), error) ||
      !os.truncate(journal.get(), kJournalHeaderSize + text.size() + old.size(), error) ||
      !os.flush(journal.get(), error)) {
    return false;
  }
  header.state = JournalState::Forward;
  header.device = facts.device;
  header.inode = facts.inode;
  header.newLength = text.size();
  header.newSum = journalChecksum(text);
  header.oldLength = old.size();
  header.oldSum = journalChecksum(old);
  header.sequence = ++sequence;

  // 2. From here on the journal stands for the new text.
  bool touched = false;
  IoError ignored;
  if (!writeHeader(os, journal.get(), header, error)) {
    // The header may have reached the file all the same: it goes back to
    // Idle, or, where it cannot, the journal is followed to its end.
    if (markIdle(os, journal.get(), ++sequence, ignored)) return false;
    const IoError why = error;
    if (rewriteTarget(os, target, facts, text, touched, error)) {
      markIdle(os, journal.get(), ++sequence, ignored);
      error = IoError{};
      return true;
    }
    error = why;
    return false;
  }

  // 3. The target.
  if (rewriteTarget(os, target, facts, text, touched, error)) {
    // 4. Done; a header left at Forward only stands for the same text.
    markIdle(os, journal.get(), ++sequence, ignored);
    return true;
  }
  const IoError why = error;
  if (!touched) {
    if (markIdle(os, journal.get(), ++sequence, ignored)) return false;
  } else {
    // Rolled back: the old text written again, under a header saying so.
    header.state = JournalState::Back;
    header.sequence = ++sequence;
    if (writeHeader(os, journal.get(), header, ignored)) {
      if (rewriteTarget(os, target, facts, old, touched, ignored)) markIdle(os, journal.get(), ++sequence, ignored);
      // Where the old text could not be written back, the journal stands
      // for it: readers take it, and the next saver writes it.
      error = why;
      return false;
    }
  }
  // The journal still says Forward: it is followed to its end.
  if (rewriteTarget(os, target, facts, text, touched, ignored)) {
    markIdle(os, journal.get(), ++sequence, ignored);
    error = IoError{};
    return true;
  }
  error = why;
  return false;
}

bool finishInterruptedRewrite(Platform& os, const SaveTarget& target, IoError& error) {
  FileId id = platform::kInvalidFile;
  const ReadResult opened = os.openJournal(target, false, id, error);
  if (opened == ReadResult::Missing) return true;
  if (opened == ReadResult::Failed) {
    // A journal the library would not use (a link, another's file) is no
    // one's rewrite: readers ignore it too.
    if (error.kind == IoError::Kind::Refused) {
      error = IoError{};
      return true;
    }
    // One this saver may not write (its rights not yet following a change
    // of the target's) holds up nothing while it has no rewrite to finish.
    JournalHeader header;
    if (error.kind == IoError::Kind::Permission &&
        (!decodeJournalHeader(headerBytes(os, target.path()), header) || header.state == JournalState::Idle)) {
      error = IoError{};
      return true;
    }
    return false;
  }
  OpenJournal journal(os, id);
  std::string head;
  if (!readExactly(os, journal.get(), 0, kJournalHeaderSize, head, error) && error.failed()) return false;
  JournalHeader header;
  // No whole header, or Idle: the target was never touched.
  if (!decodeJournalHeader(head, header) || header.state == JournalState::Idle) return true;
  JournalTexts texts;
  // Lengths that no journal holds are no rewrite's.
  if (header.newLength > kLongestText || header.oldLength > kLongestText) {
    return markIdle(os, journal.get(), header.sequence + 1, error);
  }
  if (!readExactly(os, journal.get(), kJournalHeaderSize, header.newLength, texts.newText, error) ||
      !readExactly(os, journal.get(), kJournalHeaderSize + header.newLength, header.oldLength, texts.oldText, error)) {
    if (error.failed()) return false;
    return markIdle(os, journal.get(), header.sequence + 1, error);
  }
  if (!goodTexts(header, texts)) return markIdle(os, journal.get(), header.sequence + 1, error);
  const std::string& text = texts.stateText(header);
  std::string current;
  platform::TargetFacts facts;
  const ReadResult read = os.readTarget(
      target, [&](std::string_view piece) { current.append(piece); }, facts, error);
  if (read == ReadResult::Failed) return false;
  // A file that is gone, or another file now at the name, is no longer the
  // one the journal was for.
  const bool another =
      header.inode != 0 && facts.inode != 0 && (facts.device != header.device || facts.inode != header.inode);
  if (read == ReadResult::Missing || another) return markIdle(os, journal.get(), header.sequence + 1, error);
  // A file written since by someone else is theirs: it stays.
  if (current != text && leftByRewrite(current, texts.oldText, texts.newText)) {
    bool touched = false;
    if (!rewriteTarget(os, target, facts, text, touched, error)) return false;
  }
  return markIdle(os, journal.get(), header.sequence + 1, error);
}

void prepareJournal(Platform& os, const SaveTarget& target, bool create) {
  FileId id = platform::kInvalidFile;
  IoError ignored;
  if (os.openJournal(target, create, id, ignored) == ReadResult::Read) os.close(id, ignored);
}

ReadResult readThroughJournal(Platform& os, const std::string& path, std::string& text, IoError& error) {
  ReadResult result = ReadResult::Missing;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    const std::string before = headerBytes(os, path);
    JournalHeader header;
    const bool last = attempt + 1 == kReadAttempts;
    // A rewrite under way, or one a killed writer left: its texts, to tell
    // what the file is a moment of.
    const bool underway = decodeJournalHeader(before, header) && header.state != JournalState::Idle;
    JournalTexts texts;
    const bool whole = underway && journalTexts(os, path, before, header, texts);
    if (underway && !whole && !last) {
      // Changed while it was read: read again.
      pause(attempt);
      continue;
    }
    std::string read;
    IoError why;
    result = os.readFile(path, read, why);
    if (headerBytes(os, path) == before || last) {
      if (result == ReadResult::Read) {
        text = whole && leftByRewrite(read, texts.oldText, texts.newText) ? texts.stateText(header) : std::move(read);
      }
      if (result == ReadResult::Failed) error = why;
      return result;
    }
    pause(attempt);
  }
  return result;
}

}  // namespace inistore
