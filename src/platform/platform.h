// SPDX-License-Identifier: MIT
// The platform layer: what the library asks of the operating system.
//
// Everything the library needs from outside (the registry value, the Windows
// version family, the environment, and the file operations of load and save)
// goes through one Platform object, so that tests can stand in for any answer
// or fault. current() is the system's own implementation unless a test has
// installed another with ScopedPlatform.
//
// A save works through one SaveTarget: the directory that holds the file,
// opened once when the save begins, and the file's name in it. Every later
// step names files relative to that directory, so a link that someone
// switches during the save cannot send it anywhere else.
//
// Paths, registry values and the system's words are byte strings; on
// Windows they are UTF-8.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class OsFamily { Nt, Other, QueryFailed };

// What a registry query found: a string value, one larger than the buffer,
// a value that is not a string, or nothing (no key, no value, no access, or
// any other failure).
enum class RegistryAnswer { Found, TooLarge, WrongType, Absent };

// An open file or directory of the platform; kInvalidFile when none.
using FileId = std::intptr_t;
inline constexpr FileId kInvalidFile = -1;

// Why a file operation failed: one record for every step of a load or a
// save, kept for the caller and the tool ("rename: Permission denied").
struct IoError {
  enum class Kind : std::uint8_t {
    None,
    System,         // the system refused or failed: `code` and its words
    Permission,     // the system refused for lack of permission
    RightsNotKept,  // a new file could not be given the old one's owner or group
    Refused,        // the library would not: a planted link, a read-only file, ...
    InUse,          // another program has the file open so that it may be written but not replaced
  };
  Kind kind = Kind::None;
  std::string step;    // what was being done: "lock", "rename", ...
  int code = 0;        // errno, or Windows' last error; 0 for a refusal of the library's own
  std::string reason;  // the system's words, or the library's

  bool failed() const { return kind != Kind::None; }
  std::string text() const { return step + ": " + reason; }
};

enum class ReadResult { Read, Missing, Failed };

// The file a save writes: its directory, opened once, and its name there.
struct SaveTarget {
  FileId directory = kInvalidFile;
  std::string directoryPath;  // as resolved, for messages (and for names where the system needs paths)
  std::string name;
  std::size_t nameMax = 255;  // the longest name the directory's file system takes
  // The file as the last readTarget found it, kept open where the platform
  // uses it again (a replacement's rights come from it) and closed with the
  // target; kInvalidFile when none is kept.
  mutable FileId lastRead = kInvalidFile;
  // How long a step of the save waits for another program that has the
  // file open, where the system keeps others out of open files: the
  // lock's timeout, set when the lock is taken.
  mutable std::chrono::milliseconds busyWait{0};
  std::string path() const { return directoryPath + "/" + name; }
};

// What a save must know of the file it replaces, as found under the lock.
struct TargetFacts {
  bool exists = false;
  bool readOnly = false;  // marked so by the user: no write permission for its owner, or the attribute
  std::uint64_t size = 0;
  // Which file it was, where the system tells, so that what is written is
  // the file that was looked at.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // The file's attribute bits as the read found them, where the system has
  // such bits (Windows: hidden, archive, ...); a replacement keeps them.
  std::uint32_t attributes = 0;
  // Whether the file lets anyone but its owner write it (its group or
  // others by the mode, or anyone by an access list), so that a writer who
  // may not make files in its directory may come to rewrite it in place.
  bool othersMayWrite = false;
};

// Receives a file's bytes piece by piece, in order.
using ChunkSink = std::function<void(std::string_view)>;

// A temporary file of a save; `name` is empty while it has none (an
// unnamed file, which is given one just before the rename).
struct TempFile {
  FileId file = kInvalidFile;
  std::string name;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Reads value `valueName` of HKEY_LOCAL_MACHINE\`subkey` into `buffer`
  // (`size` bytes, cleared by the caller) as UTF-8, NUL-terminated, with
  // environment variables expanded in a value of the expandable type.
  // WrongType: the value is of a type that is not a string, whose name
  // ("REG_DWORD") is then in the buffer. A system without a registry
  // answers Absent.
  virtual RegistryAnswer queryRegistryString(const char* subkey, const char* valueName, char* buffer,
                                             std::uint32_t size) = 0;
  virtual OsFamily osFamily() = 0;
  virtual std::optional<std::string> environment(const char* name) = 0;

  // Reads the regular file at `path` (links followed) whole. The file is
  // opened without blocking, so a FIFO or a device at the path is refused
  // rather than waited on. Missing: nothing at the path, or a directory on
  // the way is missing. Failed: anything else, described in `error`.
  virtual ReadResult readFile(const std::string& path, std::string& contents, IoError& error) = 0;
  // Whether anything is at `path`, links followed.
  virtual bool exists(const std::string& path) = 0;

  // Resolves `path` for a save, once. A symbolic link on the way is
  // followed only when its owner is this user or root, and the link that is
  // checked is the one that is read: each is opened itself and checked and
  // read through that one descriptor, never by name again; directories of the
  // path that are missing are made, but never past a link. The file itself
  // must be a regular file or nothing. On failure nothing is left open.
  virtual bool openSaveTarget(const std::string& path, SaveTarget& target, IoError& error) = 0;
  virtual void closeSaveTarget(SaveTarget& target) = 0;

  // Takes the exclusive lock that keeps the saves of the target apart: a
  // lock file beside it that only those who may write the target can open.
  // Its rights are checked against the target's at every take: one made
  // before the target's rights changed, or by a user who may no longer
  // write it, is replaced by a new one (never re-permissioned), without
  // waiting for whoever holds the old one. Waits at most `timeout` for a
  // lock that fits. A lock name that is a symbolic link or not a regular
  // file is refused; a file of other links there is replaced, never used.
  // Failures name the lock file and, where another user's save would mend
  // it, say so.
  virtual bool lock(const SaveTarget& target, std::chrono::milliseconds timeout, FileId& lock, IoError& error) = 0;
  virtual void unlock(FileId lock) = 0;

  // Reads the target as it is now, never through a link, handing its bytes
  // to `sink` in pieces of at most a few dozen kilobytes.
  virtual ReadResult readTarget(const SaveTarget& target, const ChunkSink& sink, TargetFacts& facts,
                                IoError& error) = 0;

  // A new file in the target's directory that no one else can open: no
  // name at all where the system allows, else a random name made
  // exclusively with rights for its owner only. Kind::Permission when the
  // directory takes no new file for lack of permission.
  virtual bool createTemp(const SaveTarget& target, TempFile& temp, IoError& error) = 0;
  virtual bool writeAll(FileId file, const char* data, std::size_t size, IoError& error) = 0;
  virtual bool flush(FileId file, IoError& error) = 0;
  // Gives the open temporary file exactly the rights the target has (a new
  // target: what any new file there would get): owner, group, mode, access
  // control list and extended attributes, through its descriptor, the
  // rights last, so that it grants nothing more at any moment. A save
  // calls it once the data is written and before the file is flushed, so
  // that the flush makes the rights durable with the data, before any name
  // of the file is. Kind::RightsNotKept when this user cannot give it the
  // target's owner or group. The one exception: in a directory shared by
  // the target's group (`iniconf share`: the group's to write,
  // set-group-id, not sticky; the target's group has what its owner has), a
  // member's file stays the member's, since every member may replace the
  // file anyway. The target must still be the file `facts` describe.
  virtual bool giveRights(const SaveTarget& target, const TargetFacts& facts, FileId file, IoError& error) = 0;
  // Gives an unnamed temporary file a name beside the target; nothing for
  // one that has a name.
  virtual bool nameTemp(const SaveTarget& target, TempFile& temp, IoError& error) = 0;
  // Renames `from`, in the target's directory, over the target in one step.
  // Kind::InUse when another program keeps the target open so that it
  // cannot be replaced but may be written, so that only a rewrite in place
  // can save it.
  virtual bool rename(const SaveTarget& target, const std::string& from, IoError& error) = 0;
  // Makes the directory's entries durable (the rename).
  virtual bool flushDirectory(const SaveTarget& target, IoError& error) = 0;
  virtual bool close(FileId file, IoError& error) = 0;
  // Closes the temporary file if open and removes its name if it has one.
  virtual void discardTemp(const SaveTarget& target, TempFile& temp) = 0;
  // Removes the temporary files that killed saves left beside the target.
  // Called under the lock: a save names its temporary file only while it
  // holds the lock, so every regular file of the exact name pattern with
  // no other name is one that no running save owns, whoever made it and
  // however new. Nothing else: no file of another name, and no link or
  // directory of that name.
  virtual void removeStaleTemps(const SaveTarget& target) = 0;

  // Rewriting the target in place, for a directory that takes no new file
  // or a file whose owner a new file could not keep: opens it for writing
  // without cutting it (never through a link), gives its size. The target
  // must still be the file `facts` describe.
  virtual bool openForRewrite(const SaveTarget& target, const TargetFacts& facts, FileId& file, std::uint64_t& size,
                              IoError& error) = 0;
  // Makes sure the file can hold `size` bytes without running out of room:
  // afterwards it is at least that long, and nothing before its old end has
  // changed. On failure it is as it was.
  virtual bool reserve(FileId file, std::uint64_t oldSize, std::uint64_t size, IoError& error) = 0;
  // Moves to the file's start, for the rewrite.
  virtual bool rewind(FileId file, IoError& error) = 0;
  virtual bool truncate(FileId file, std::uint64_t size, IoError& error) = 0;

  // The journal of the saves in place: the file ".<base>.journal" beside
  // the target, which holds the text a rewrite in place writes before the
  // target is touched (inistore/save_journal.h says what it holds).

  // Opens the journal for reading and writing, never through a link, at
  // its start. `create`: makes it when it is missing, empty, readable by
  // those who may read the target and writable only by those who may write
  // it, whoever made it (its owner is its maker; on POSIX systems every
  // user, group and class gets on it what it gets on the target, by name
  // where need be). Every open gives a journal of this user's (or any, for
  // root) those rights again, so that they follow the target's; one whose
  // rights let someone write it who may no longer write the target, or
  // that has other links, is replaced then by a new, empty one (never
  // emptied in place: she may hold it open), since what it holds may be
  // theirs. Missing: there is
  // none and `create` was not asked. Refused (Failed): a link, a file with
  // other links, not a regular file, one whose owner is neither root nor
  // the target's owner in a directory whose sticky bit keeps others' names
  // (where only they make it: Kind::Permission for anyone else), or one
  // that lets someone write it who may not write the target.
  virtual ReadResult openJournal(const SaveTarget& target, bool create, FileId& journal, IoError& error) = 0;
  // Writes all `size` bytes at `offset` of the open file, which grows as
  // needed. The file's position is not used (and may be left anywhere).
  virtual bool writeAt(FileId file, std::uint64_t offset, const char* data, std::size_t size, IoError& error) = 0;
  // Reads up to `size` bytes at `offset` of the open file into `data`;
  // `got` is less than `size` only at the file's end. The position is not
  // used (and may be left anywhere).
  virtual bool readAt(FileId file, std::uint64_t offset, char* data, std::size_t size, std::size_t& got,
                      IoError& error) = 0;
  // For a reader, who takes no lock: reads at most `limit` bytes from the
  // start of the journal beside the regular file that `path` names (links
  // followed to it). Missing: no journal, or one this user may not read,
  // or one openJournal would refuse. Nothing is ever written.
  virtual ReadResult readJournalOf(const std::string& path, std::size_t limit, std::string& contents,
                                   IoError& error) = 0;
};

// The operating system's implementation.
Platform& system();

// The implementation in use.
Platform& current();

// Installs a stand-in for the lifetime of the object (tests).
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform& replacement);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

 private:
  Platform* previous_;
};

}  // namespace platform
