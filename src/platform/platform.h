// The platform layer: what the library asks of the operating system.
//
// Everything the library needs from outside (the registry value, the Windows
// version family, the environment, and the file operations of load and save)
// goes through one Platform object, so that tests can stand in for any answer
// or fault. current() is the system's own implementation unless a test has
// installed another with ScopedPlatform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class OsFamily { Nt, Other, QueryFailed };

// An open file of the platform; kInvalidFile when none.
using FileId = std::intptr_t;
inline constexpr FileId kInvalidFile = -1;

// The status codes of a registry query that the location logic tells apart.
inline constexpr long kRegSuccess = 0;
inline constexpr long kRegMoreData = 234;
// Returned by queryRegistryString when the key does not open.
inline constexpr long kRegKeyNotOpened = -1;

// What identifies one version of a file: a save that replaced it or
// wrote into it changes at least one of these.
struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds, or the system's own unit
  bool operator==(const FileStamp&) const = default;
};

enum class ReadResult { Read, Missing, Failed };

class Platform {
 public:
  virtual ~Platform() = default;

  // Reads value `valueName` of HKEY_LOCAL_MACHINE\`subkey` into `buffer`
  // (`size` bytes, cleared by the caller) with string type requested; returns
  // the query's status, or kRegKeyNotOpened. A system without a registry
  // answers kRegKeyNotOpened.
  virtual long queryRegistryString(const char* subkey, const char* valueName, char* buffer, std::uint32_t size) = 0;
  virtual OsFamily osFamily() = 0;
  virtual std::optional<std::string> environment(const char* name) = 0;

  // Files. Each returns false on failure and leaves no partial state that
  // the caller must undo, except where said.

  // Reads the regular file at `path` (links followed) whole. The file is
  // opened without blocking, so a FIFO or a device at the path is refused
  // rather than waited on. Missing: nothing at the path, or a directory on
  // the way is missing. Failed: anything else, with the system's words in
  // `reason`. `stamp` describes the file that was read.
  virtual ReadResult readFile(const std::string& path, std::string& contents, FileStamp& stamp,
                              std::string& reason) = 0;
  // What is at `path` now, links followed; `exists` false when nothing is.
  virtual FileStamp stampOf(const std::string& path) = 0;
  // The file a save must replace: `path`, or where the symbolic links it
  // names lead (a relative link counts from its own directory). False when
  // that is something other than a regular file or nothing at all.
  virtual bool saveTarget(const std::string& path, std::string& target) = 0;
  virtual bool makeDirectories(const std::string& dir) = 0;
  // Takes the lock that keeps saves of `target` apart, waiting for it: an
  // exclusive lock on a lock file beside it, made when missing.
  virtual bool lock(const std::string& target, FileId& lock) = 0;
  virtual void unlock(FileId lock) = 0;
  // Creates a new, empty file beside `target` (same directory) under a name
  // no one can guess, readable and writable by its owner only, never
  // through a link. Gives its path and an open id.
  virtual bool createTempBeside(const std::string& target, std::string& tempPath, FileId& file) = 0;
  virtual bool writeAll(FileId file, const char* data, std::size_t size) = 0;
  virtual bool flush(FileId file) = 0;
  virtual bool close(FileId file) = 0;
  // Gives the open `file` what the existing `from` has: mode, group, owner
  // where permitted, extended attributes (access control lists among
  // them). Through descriptors only; best effort.
  virtual void copyMetadata(const std::string& from, FileId file) = 0;
  // Removes the temporary files that createTempBeside made for `target`
  // and a killed save left behind: of its exact name pattern, owned by this
  // user, and older than any save takes; best effort.
  virtual void removeStaleTemps(const std::string& target) = 0;
  // Renames `from` over `to`, replacing it in one step, and makes that
  // durable. Allocates nothing once the rename is made.
  virtual bool replace(const std::string& from, const std::string& to) = 0;
  virtual void remove(const std::string& path) = 0;

  // Rewriting a regular file in place, for a directory that takes no new
  // file: opens `target` for writing without cutting it (never through a
  // link), gives its size.
  virtual bool openForRewrite(const std::string& target, FileId& file, std::uint64_t& size) = 0;
  // Makes sure the file can hold `size` bytes without running out of room:
  // afterwards it is at least that long, and nothing before its old end has
  // changed. On failure it is as it was.
  virtual bool reserve(FileId file, std::uint64_t oldSize, std::uint64_t size) = 0;
  // Writes from the file's start and cuts it to what was written.
  virtual bool rewind(FileId file) = 0;
  virtual bool truncate(FileId file, std::uint64_t size) = 0;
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
