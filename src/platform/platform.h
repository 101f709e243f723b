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
  virtual bool readFile(const std::string& path, std::string& contents) = 0;
  virtual bool fileExists(const std::string& path) = 0;
  virtual bool makeDirectories(const std::string& dir) = 0;
  // Creates a new, empty file beside `target` (same directory) under a fresh
  // name, giving its path and an open id.
  virtual bool createTempBeside(const std::string& target, std::string& tempPath, FileId& file) = 0;
  // Opens the existing `target` for writing, truncated.
  virtual bool openForRewrite(const std::string& target, FileId& file) = 0;
  virtual bool writeAll(FileId file, const char* data, std::size_t size) = 0;
  virtual bool flush(FileId file) = 0;
  virtual bool close(FileId file) = 0;
  // Gives `to` the access rights of `from` when `from` exists; best effort.
  virtual void copyPermissions(const std::string& from, const std::string& to) = 0;
  // Removes the temporary files that createTempBeside made for `target` in
  // processes that no longer run (a save that was killed); best effort.
  virtual void removeStaleTemps(const std::string& target) = 0;
  // Renames `from` over `to`, replacing it in one step.
  virtual bool replace(const std::string& from, const std::string& to) = 0;
  virtual void remove(const std::string& path) = 0;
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
