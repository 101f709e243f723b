// SPDX-License-Identifier: MIT
#include "crash_platform.h"

#include <algorithm>
#include <utility>

#include "platform/save_names.h"

namespace testing_support::crash {
namespace {

using platform::IoError;

// Windows' FILE_ATTRIBUTE_READONLY and, below, FILE_ATTRIBUTE_NORMAL, which is valid only when no
// other attribute is set; giveRights() keeps to that.
constexpr std::uint32_t kWindowsReadOnly = 0x1;
constexpr std::uint32_t kWindowsNormal = 0x80;
constexpr std::size_t kReadPiece = 700;  // pieces that do not fall on sectors

// Fills in `error` and returns false, so that a bool step can fail with `return failed(...)`.
// Steps that return a ReadResult call it for the error alone and return Failed themselves.
bool failed(IoError& error, IoError::Kind kind, const char* step, int code, const char* reason) {
  error = IoError{kind, step, code, reason};
  return false;
}

// The code is the system's own for a refused access: ERROR_ACCESS_DENIED (5) on Windows, EACCES
// (13) elsewhere.
bool denied(IoError& error, const char* step, bool windows) {
  return failed(error, IoError::Kind::Permission, step, windows ? 5 : 13,
                windows ? "Access is denied" : "Permission denied");
}

// For a handle that is not open, or that is the directory's where a file's is needed; 9 is EBADF.
bool badFile(IoError& error, const char* step) {
  return failed(error, IoError::Kind::System, step, 9, "Bad file descriptor");
}

}  // namespace

CrashPlatform::CrashPlatform(ModelSetup setup, DiskImage disk) : setup_(std::move(setup)), log_(std::move(disk)) {}

platform::OsFamily CrashPlatform::osFamily() {
  return windows() ? platform::OsFamily::Nt : platform::OsFamily::QueryFailed;
}

// Gives a fresh id with its position at the start, so two opens of one file move independently.
// Inode 0 stands for the directory: DiskLog numbers new files from 1 up, so none of them can be
// mistaken for it.
platform::FileId CrashPlatform::openOf(Inode inode) {
  const platform::FileId id = nextFile_++;
  open_[id] = OpenFile{inode, 0};
  return id;
}

// Null for an id that was not given out or is closed already; callers turn that into badFile().
CrashPlatform::OpenFile* CrashPlatform::find(platform::FileId file) {
  const auto it = open_.find(file);
  return it == open_.end() ? nullptr : &it->second;
}

// Looks the path up in the live view, thus with changes that no flush has made durable yet. With
// the directory "/d", "/d/a.ini" looks up "a.ini"; a path outside the directory gives null, as a
// missing file does.
const FileImage* CrashPlatform::atPath(const std::string& path) const {
  const std::string prefix = setup_.directory + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return nullptr;
  return log_.live().named(path.substr(prefix.size()));
}

// As POSIX decides it, the first class that fits settles the matter: the owner of a file with mode
// 0460 is refused, even when the group they belong to may write. Access lists are not looked at,
// and on Windows nothing is refused here.
bool CrashPlatform::mayWrite(const FileRights& rights) const {
  if (windows() || setup_.user == 0) return true;
  if (rights.owner == setup_.user) return (rights.mode & 0200) != 0;
  if (std::find(setup_.groups.begin(), setup_.groups.end(), rights.group) != setup_.groups.end()) {
    return (rights.mode & 0020) != 0;
  }
  return (rights.mode & 0002) != 0;
}

std::string CrashPlatform::nextTempName(const platform::SaveTarget& target) {
  // Random letters in the real platform; here a count, so that runs agree.
  // A name that is taken is passed over, as the real one tries again when
  // its exclusive create or link finds the name there.
  for (;;) {
    unsigned char bytes[platform::kTempRandomLength] = {};
    std::uint32_t n = ++tempNames_;
    // The count's digits in base 62, the lowest first: 63 gives 1, 1 and then zeros. Each value
    // stays below 62, and successive counts give different bytes until the digits run out.
    for (unsigned char& b : bytes) {
      b = static_cast<unsigned char>(n % 62);
      n /= 62;
    }
    std::string name = platform::tempPrefix(target.name, target.nameMax) + platform::tempLetters(bytes);
    if (log_.live().names.count(name) == 0) return name;
  }
}

platform::ReadResult CrashPlatform::readFile(const std::string& path, std::string& contents, IoError& error) {
  // Reads are numbered as operations too, though they add no effect; DiskLog::changed() tells a
  // caller that a crash after one leaves nothing new.
  log_.beginOp("read " + path);
  (void)error;
  const FileImage* file = atPath(path);
  if (file == nullptr) return platform::ReadResult::Missing;
  contents = file->bytes;
  return platform::ReadResult::Read;
}

// Starts no operation, unlike the steps of a save, so asking does not shift their numbers.
bool CrashPlatform::exists(const std::string& path) { return atPath(path) != nullptr; }

bool CrashPlatform::openSaveTarget(const std::string& path, platform::SaveTarget& target, IoError& error) {
  log_.beginOp("open the directory");
  // Split at the last separator: what is before it must be the modelled directory, letter for
  // letter, and what is after it must not be empty.
  const auto slash = path.find_last_of(windows() ? "/\\" : "/");
  if (slash == std::string::npos || path.substr(0, slash) != setup_.directory || slash + 1 == path.size()) {
    return failed(error, IoError::Kind::System, "open", 2, "No such file or directory");
  }
  // The directory's handle has inode 0, which the calls that write, flush or resize a file refuse.
  target.directory = openOf(0);
  target.directoryPath = setup_.directory;
  target.name = path.substr(slash + 1);
  target.nameMax = platform::kDefaultNameMax;
  return true;
}

// Closes the file that readTarget() left open as well as the directory. Both ids are reset, so a
// second call finds nothing to close.
void CrashPlatform::closeSaveTarget(platform::SaveTarget& target) {
  log_.beginOp("close the directory");
  if (target.lastRead != platform::kInvalidFile) open_.erase(target.lastRead);
  target.lastRead = platform::kInvalidFile;
  if (target.directory != platform::kInvalidFile) open_.erase(target.directory);
  target.directory = platform::kInvalidFile;
}

bool CrashPlatform::lock(const platform::SaveTarget& target, std::chrono::milliseconds, platform::FileId& lock,
                         IoError& error) {
  log_.beginOp("lock");
  const std::string name = platform::lockName(target.name, target.nameMax);
  const auto it = log_.live().names.find(name);
  Inode inode = 0;
  if (it != log_.live().names.end()) {
    // A lock file that is there must be writable by this user; whether the directory takes new
    // files matters only when there is none.
    if (!mayWrite(log_.live().files.at(it->second).rights)) return denied(error, "lock", windows());
    inode = it->second;
  } else {
    if (!setup_.takesNewFiles) return denied(error, "lock", windows());
    FileRights rights = setup_.newFile;
    rights.owner = setup_.user;
    if (!windows()) {
      // Needs at least one group in the setup on POSIX, as do the other places that make a file:
      // front() of an empty vector is undefined.
      rights.group = setup_.groups.front();
      rights.mode = 0660;
    }
    inode = log_.newFile(rights);
    // The lock file is a change like any other, so a crash image may show it, or may lack it while
    // its name is not flushed.
    log_.link(name, inode);
  }
  // One program at a time here: the lock is always free.
  lock = openOf(inode);
  return true;
}

// Closes the handle and leaves the lock file's name in the directory, where the next lock() finds
// it.
void CrashPlatform::unlock(platform::FileId lock) {
  log_.beginOp("unlock");
  open_.erase(lock);
}

platform::ReadResult CrashPlatform::readTarget(const platform::SaveTarget& target, const platform::ChunkSink& sink,
                                               platform::TargetFacts& facts, IoError& error) {
  log_.beginOp("read the target");
  (void)error;
  // Reset before the lookup, so that for a missing target the facts say that it does not exist,
  // whatever the caller passed in.
  facts = platform::TargetFacts{};
  if (target.lastRead != platform::kInvalidFile) open_.erase(target.lastRead);
  target.lastRead = platform::kInvalidFile;
  const auto it = log_.live().names.find(target.name);
  if (it == log_.live().names.end()) return platform::ReadResult::Missing;
  const FileImage& file = log_.live().files.at(it->second);
  facts.exists = true;
  // On POSIX the owner's write bit decides, whoever the user is: 0444 and 0464 both count as
  // read-only.
  facts.readOnly = windows() ? (file.rights.attributes & kWindowsReadOnly) != 0 : (file.rights.mode & 0200) == 0;
  facts.size = file.bytes.size();
  facts.device = 1;
  // Kept for later steps: giveRights() and openForRewrite() compare it on POSIX with what the name
  // reaches by then, and refuse when another file has taken its place.
  facts.inode = it->second;
  facts.attributes = windows() ? file.rights.attributes : 0;
  // Windows: the list grants writing to others than the owner (the lists
  // of the model's Windows files always do, when they have one).
  facts.othersMayWrite =
      windows() ? !file.rights.acl.empty() : ((file.rights.mode & 0022) != 0 || !file.rights.acl.empty());
  // A file of 1500 bytes arrives as 700, 700 and 100; an empty one calls the sink not at all.
  for (std::size_t at = 0; at < file.bytes.size(); at += kReadPiece) {
    sink(std::string_view(file.bytes).substr(at, kReadPiece));
  }
  // On POSIX the file just read stays open until the next read or closeSaveTarget().
  if (!windows()) target.lastRead = openOf(it->second);
  return platform::ReadResult::Read;
}

bool CrashPlatform::createTemp(const platform::SaveTarget& target, platform::TempFile& temp, IoError& error) {
  log_.beginOp("create a temporary file");
  // Refused before anything is logged, so a directory that takes no new files is left as it was.
  if (!setup_.takesNewFiles) return denied(error, "create a temporary file", windows());
  FileRights rights = setup_.newFile;
  rights.owner = setup_.user;
  if (!windows()) {
    // Made with 0600: private to its maker.
    rights.group = setup_.groups.front();
    rights.mode = 0600;
    rights.acl.clear();
  }
  const Inode inode = log_.newFile(rights);
  temp.file = openOf(inode);
  // An empty name is the sign of an unnamed file: nameTemp() then makes the name, and
  // discardTemp() has none to remove.
  temp.name.clear();
  if (windows() || !setup_.unnamedTemps) {
    // CreateFile, or O_CREAT | O_EXCL: named from the start.
    temp.name = nextTempName(target);
    log_.link(temp.name, inode);
  }
  return true;
}

bool CrashPlatform::writeAll(platform::FileId file, const char* data, std::size_t size, IoError& error) {
  log_.beginOp("write " + std::to_string(size) + " bytes");
  OpenFile* open = find(file);
  // The directory's handle is open but has no bytes, hence the second test.
  if (open == nullptr || open->inode == 0) return badFile(error, "write");
  // Writes at the handle's own position and moves it on: two calls of 300 bytes cover 0 to 299 and
  // 300 to 599, and the log splits the second at 512, where a power loss may tear it.
  log_.write(open->inode, open->position, data, size);
  open->position += size;
  return true;
}

bool CrashPlatform::flush(platform::FileId file, IoError& error) {
  log_.beginOp("flush");
  const OpenFile* open = find(file);
  if (open == nullptr || open->inode == 0) return badFile(error, "flush");
  // Covers the effects logged up to here; a write to the same file after this needs a flush of its
  // own.
  log_.flushFile(open->inode);
  return true;
}

bool CrashPlatform::giveRights(const platform::SaveTarget& target, const platform::TargetFacts& facts,
                               platform::FileId file, IoError& error) {
  log_.beginOp("give the rights");
  const OpenFile* open = find(file);
  if (open == nullptr || open->inode == 0) return badFile(error, "give the rights");
  const FileRights now = log_.live().files.at(open->inode).rights;
  if (windows()) {
    // A replacement gets the old file's access list and, where this user
    // may give it, its owner; then its attributes, as the read found them.
    if (!facts.exists) return true;
    // Looked up by name at this moment, not taken from the facts, since those do not hold the list
    // or the owner.
    const FileImage* old = log_.live().named(target.name);
    if (old == nullptr)
      return failed(error, IoError::Kind::RightsNotKept, "read the rights", 2,
                    "The system cannot find the file specified");
    FileRights rights = now;
    // Otherwise the new file keeps the owner it was made with, and the save goes on; on POSIX a
    // differing owner makes the step fail instead.
    if (setup_.user == 0 || old->rights.owner == setup_.user) rights.owner = old->rights.owner;
    rights.acl = old->rights.acl;
    // Read-only is dropped, and the normal bit stays only when nothing else is set: 0x21 becomes
    // 0xA0 and then 0x20, while 0x01 becomes 0x80 and stays so.
    rights.attributes = (facts.attributes & ~kWindowsReadOnly) | kWindowsNormal;
    if (rights.attributes != kWindowsNormal) rights.attributes &= ~kWindowsNormal;
    log_.setRights(open->inode, rights);
    return true;
  }
  FileRights rights;
  // A first save has no old rights to copy, so the file goes from the 0600 of createTemp() to what
  // the setup gives a new file.
  if (!facts.exists) {
    rights = setup_.newFile;
    rights.owner = setup_.user;
    rights.group = setup_.groups.front();
  } else {
    const auto it = log_.live().names.find(target.name);
    // The name must still reach the file that readTarget() saw; otherwise the rights of one file
    // would go to the contents read from another.
    if (it == log_.live().names.end() || it->second != facts.inode) {
      return failed(error, IoError::Kind::Refused, "read the rights", 0, "the file changed during the save");
    }
    rights = log_.live().files.at(it->second).rights;
  }
  // Only root gives a file away, and a user only a group of theirs.
  const bool member = std::find(setup_.groups.begin(), setup_.groups.end(), rights.group) != setup_.groups.end();
  // Checked before setRights(), so a refusal leaves the file's rights untouched. For user 1000 in
  // group 1000 alone, an old file of 1000:1000 passes, while one owned by 1001, or one of group 4
  // when the new file has group 1000, is refused.
  if (setup_.user != 0 && (rights.owner != now.owner || (rights.group != now.group && !member))) {
    return failed(error, IoError::Kind::RightsNotKept, "chown", 1, "Operation not permitted");
  }
  log_.setRights(open->inode, rights);
  return true;
}

bool CrashPlatform::nameTemp(const platform::SaveTarget& target, platform::TempFile& temp, IoError& error) {
  log_.beginOp("name the temporary file");
  // Nothing to do for a file that createTemp() named from the start; the step is still counted as
  // an operation.
  if (!temp.name.empty()) return true;
  const OpenFile* open = find(temp.file);
  if (open == nullptr || open->inode == 0) return badFile(error, "name the temporary file");
  std::string name = nextTempName(target);
  log_.link(name, open->inode);
  temp.name = std::move(name);
  return true;
}

bool CrashPlatform::rename(const platform::SaveTarget& target, const std::string& from, IoError& error) {
  log_.beginOp("rename");
  if (log_.live().names.count(from) == 0) {
    return failed(error, IoError::Kind::System, "rename", 2, "No such file or directory");
  }
  // Windows: another program has the file open, sharing writes but not
  // its deletion, so that it may be written but not replaced.
  if (windows() && setup_.targetInUse && log_.live().names.count(target.name) != 0) {
    return failed(error, IoError::Kind::InUse, "rename", 32, "another program keeps the file open");
  }
  log_.rename(from, target.name);
  // MoveFileEx with MOVEFILE_WRITE_THROUGH returns once the move is on the
  // disk.
  if (windows()) log_.flushNames();
  return true;
}

bool CrashPlatform::flushDirectory(const platform::SaveTarget&, IoError&) {
  log_.beginOp("flush the directory");
  // On Windows the rename was written through; the flush of the directory
  // makes the names only made (the journal's) durable.
  log_.flushNames();
  return true;
}

// Flushes nothing: writes still pending stay at the mercy of a power loss. Closing an id twice
// fails the second time.
bool CrashPlatform::close(platform::FileId file, IoError& error) {
  log_.beginOp("close");
  if (open_.erase(file) == 0) return badFile(error, "close");
  return true;
}

void CrashPlatform::discardTemp(const platform::SaveTarget&, platform::TempFile& temp) {
  log_.beginOp("discard the temporary file");
  if (temp.file != platform::kInvalidFile) open_.erase(temp.file);
  temp.file = platform::kInvalidFile;
  // After a successful rename the temporary name is gone from the live view, so the file now under
  // the target's name is left alone. The test also matters because DiskLog::unlink() throws for a
  // name that is not there.
  if (!temp.name.empty() && log_.live().names.count(temp.name) != 0) log_.unlink(temp.name);
  temp.name.clear();
}

void CrashPlatform::removeStaleTemps(const platform::SaveTarget& target) {
  log_.beginOp("remove left temporary files");
  // Under the lock every regular file of the exact pattern with no other
  // name is a killed save's; removing one takes the right to change the
  // directory, as making one does.
  if (!setup_.takesNewFiles) return;
  const std::string prefix = platform::tempPrefix(target.name, target.nameMax);
  // Names per file. On POSIX a file with a second name is passed over, even when this one fits the
  // pattern.
  std::map<Inode, int> links;
  for (const auto& [name, inode] : log_.live().names) ++links[inode];
  // Collected first and removed afterwards, because unlink() erases from the very map that the
  // loop walks.
  std::vector<std::string> left;
  for (const auto& [name, inode] : log_.live().names) {
    if (platform::isTempName(name, prefix) && (windows() || links[inode] == 1)) left.push_back(name);
  }
  for (const std::string& name : left) log_.unlink(name);
}

// Opens the target itself, with its bytes intact and the position at the start; nothing is logged
// as changed yet. `size` receives the length before the rewrite.
bool CrashPlatform::openForRewrite(const platform::SaveTarget& target, const platform::TargetFacts& facts,
                                   platform::FileId& file, std::uint64_t& size, IoError& error) {
  log_.beginOp("open for rewriting");
  const auto it = log_.live().names.find(target.name);
  if (it == log_.live().names.end()) {
    return failed(error, IoError::Kind::System, "open for rewriting", 2, "No such file or directory");
  }
  const FileImage& image = log_.live().files.at(it->second);
  if (!mayWrite(image.rights)) return denied(error, "open for rewriting", windows());
  // The same guard as in giveRights(): the file opened must be the one that was read.
  if (!windows() && it->second != facts.inode) {
    return failed(error, IoError::Kind::Refused, "open for rewriting", 0, "the file changed during the save");
  }
  size = image.bytes.size();
  file = openOf(it->second);
  return true;
}

bool CrashPlatform::reserve(platform::FileId file, std::uint64_t oldSize, std::uint64_t size, IoError& error) {
  log_.beginOp("reserve room");
  OpenFile* open = find(file);
  if (open == nullptr || open->inode == 0) return badFile(error, "reserve room");
  // Makes room but does not cut: from 1000 to 1500 bytes, 500 zeros are added, while for 900 the
  // file keeps its 1000 until truncate().
  if (size <= oldSize) return true;
  // posix_fallocate, or SetEndOfFile: the file is longer, with zeros.
  log_.setSize(open->inode, size);
  // SetEndOfFile cuts or extends at the file pointer, which must be moved there first, so the
  // position is left at the end. A writeAll() meant for the start needs rewind() before it.
  if (windows()) open->position = size;
  return true;
}

bool CrashPlatform::rewind(platform::FileId file, IoError& error) {
  log_.beginOp("seek");
  OpenFile* open = find(file);
  if (open == nullptr || open->inode == 0) return badFile(error, "seek");
  open->position = 0;
  return true;
}

bool CrashPlatform::truncate(platform::FileId file, std::uint64_t size, IoError& error) {
  log_.beginOp("truncate");
  OpenFile* open = find(file);
  if (open == nullptr || open->inode == 0) return badFile(error, "truncate");
  // Works both ways: a size below the present one cuts, one above it extends with zeros. On POSIX
  // the position stays where it was.
  log_.setSize(open->inode, size);
  if (windows()) open->position = size;
  return true;
}

// Read means opened, with no contents fetched; Missing means that there is none and none was to be
// made.
platform::ReadResult CrashPlatform::openJournal(const platform::SaveTarget& target, bool create,
                                                platform::FileId& journal, IoError& error) {
  log_.beginOp(create ? "open or make the journal" : "open the journal");
  const std::string name = platform::journalName(target.name, target.nameMax);
  // A reference to the live view, so it shows the changes made below. The iterator `config`
  // outlasts them, as inserting into a std::map invalidates none.
  const DiskImage& live = log_.live();
  const auto config = live.names.find(target.name);
  // POSIX makes one only for a configuration that is there.
  if (!windows()) create = create && config != live.names.end();
  const auto it = live.names.find(name);
  Inode inode = 0;
  bool made = false;
  if (it != live.names.end()) {
    inode = it->second;
    if (!mayWrite(live.files.at(inode).rights)) {
      denied(error, "journal", windows());
      return platform::ReadResult::Failed;
    }
    int links = 0;
    // Counts the journal's own name too, so 1 is the sound number; more would mean that writing
    // the journal changes a file known by another name, perhaps the configuration itself.
    for (const auto& [other, named] : live.names) links += named == inode;
    if (links != 1) {
      failed(error, IoError::Kind::Refused, "journal", 0, "the journal has other links");
      return platform::ReadResult::Failed;
    }
  } else {
    if (!create) return platform::ReadResult::Missing;
    if (!setup_.takesNewFiles) {
      denied(error, "journal", windows());
      return platform::ReadResult::Failed;
    }
    FileRights rights = setup_.newFile;
    rights.owner = setup_.user;
    if (!windows()) {
      rights.group = setup_.groups.front();
      // Private from the moment it is made: a crash that keeps the name but loses the change of
      // rights below shows 0600, not wider access.
      rights.mode = 0600;
      rights.acl.clear();
    } else if (config != live.names.end()) {
      // Windows: a new one gets the configuration's list.
      rights.acl = live.files.at(config->second).rights.acl;
    }
    inode = log_.newFile(rights);
    log_.link(name, inode);
    made = true;
  }
  // POSIX: one made, or this user's (any, for root), gets the
  // configuration's access again.
  const FileRights now = log_.live().files.at(inode).rights;
  // Another user's journal that this user may write is opened with its rights as they are, unless
  // this user is root.
  if (!windows() && config != live.names.end() && (made || now.owner == setup_.user || setup_.user == 0)) {
    const FileRights& of = live.files.at(config->second).rights;
    // The owner stays; the execute and special bits are left out, so a configuration of 0755 gives
    // a journal of 0644.
    log_.setRights(inode, FileRights{now.owner, of.group, of.mode & 0666, of.acl, 0});
  }
  journal = openOf(inode);
  return platform::ReadResult::Read;
}

// Takes its offset from the caller and leaves the handle's position alone. 30 bytes at 500 are
// logged as 12 up to the sector's end and 18 from 512 on, and either part may reach the disk
// without the other.
bool CrashPlatform::writeAt(platform::FileId file, std::uint64_t offset, const char* data, std::size_t size,
                            IoError& error) {
  log_.beginOp("write " + std::to_string(size) + " bytes at " + std::to_string(offset));
  const OpenFile* open = find(file);
  if (open == nullptr || open->inode == 0) return badFile(error, "write");
  log_.write(open->inode, offset, data, size);
  return true;
}

bool CrashPlatform::readAt(platform::FileId file, std::uint64_t offset, char* data, std::size_t size, std::size_t& got,
                           IoError& error) {
  log_.beginOp("read at " + std::to_string(offset));
  got = 0;
  const OpenFile* open = find(file);
  if (open == nullptr || open->inode == 0) return badFile(error, "read");
  const std::string& bytes = log_.live().files.at(open->inode).bytes;
  // At or past the end the read succeeds with `got` at 0. This also keeps copy() from throwing,
  // which it does for a start beyond the string's end.
  if (offset >= bytes.size()) return true;
  // May be fewer than asked for: 200 bytes at 900 of a 1000-byte file give 100. No terminating
  // zero is added.
  got = bytes.copy(data, size, static_cast<std::size_t>(offset));
  return true;
}

platform::ReadResult CrashPlatform::readJournalOf(const std::string& path, std::size_t limit, std::string& contents,
                                                  IoError&) {
  log_.beginOp("read the journal of " + path);
  const auto slash = path.find_last_of(windows() ? "/\\" : "/");
  // Without the configuration a journal beside it is not looked at, and the answer is Missing.
  if (slash == std::string::npos || atPath(path) == nullptr) return platform::ReadResult::Missing;
  const FileImage* journal = atPath(path.substr(0, slash + 1) + platform::journalName(path.substr(slash + 1)));
  if (journal == nullptr) return platform::ReadResult::Missing;
  // A journal longer than `limit` is cut to its first `limit` bytes, and the result is still Read.
  contents = journal->bytes.substr(0, limit);
  return platform::ReadResult::Read;
}

}  // namespace testing_support::crash
