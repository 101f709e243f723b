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
  // followed only when its owner is this user or root; directories of the
  // path that are missing are made, but never past a link. The file itself
  // must be a regular file or nothing. On failure nothing is left open.
  virtual bool openSaveTarget(const std::string& path, SaveTarget& target, IoError& error) = 0;
  virtual void closeSaveTarget(SaveTarget& target) = 0;

  // Takes the exclusive lock that keeps the saves of the target apart: a
  // lock file beside it that only those who may write the target can open
  // (made so when missing; never changed once it exists). Waits at most
  // `timeout`. A lock name that is a link, has other links or is not a
  // regular file is refused.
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
  // rights last, so that it grants nothing more at any moment.
  // Kind::RightsNotKept when this user cannot give it the target's owner
  // or group. The target must still be the file `facts` describe.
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
  // Removes the temporary files that a killed save left beside the target:
  // of the exact name pattern, owned by this user, and older than any save
  // takes. Nothing else.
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
