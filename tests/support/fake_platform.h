// A stand-in for the platform layer: chosen registry, version and
// environment answers, and file operations that pass through to the real
// system unless a fault is set for them.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace testing_support {

enum class FileFault {
  None,
  CreateTemp,
  Write,
  Flush,
  Replace,
  MakeDirectories,
  Read,
  ReadOutOfMemory,
  Lock,
  DiskFull,  // no new file, and no room past the old file's end
};

class FakePlatform : public platform::Platform {
 public:
  // Registry: no key unless set.
  long registryStatus = platform::kRegKeyNotOpened;
  std::string registryBytes;  // copied into the caller's buffer, cut to its size
  platform::OsFamily family = platform::OsFamily::Nt;
  std::map<std::string, std::string> variables;  // the whole environment
  FileFault fault = FileFault::None;

  void setRegistryValue(const std::string& value) {
    registryStatus = platform::kRegSuccess;
    registryBytes = value;
    registryBytes.push_back('\0');
  }

  long queryRegistryString(const char* subkey, const char* valueName, char* buffer, std::uint32_t size) override;
  platform::OsFamily osFamily() override { return family; }
  std::optional<std::string> environment(const char* name) override;

  platform::ReadResult readFile(const std::string& path, std::string& contents, platform::FileStamp& stamp,
                                std::string& reason) override;
  platform::FileStamp stampOf(const std::string& path) override { return real().stampOf(path); }
  bool saveTarget(const std::string& path, std::string& target) override { return real().saveTarget(path, target); }
  bool makeDirectories(const std::string& dir) override;
  bool lock(const std::string& target, platform::FileId& lock) override {
    return fault != FileFault::Lock && real().lock(target, lock);
  }
  void unlock(platform::FileId lock) override { real().unlock(lock); }
  bool createTempBeside(const std::string& target, std::string& tempPath, platform::FileId& file) override;
  bool writeAll(platform::FileId file, const char* data, std::size_t size) override;
  bool flush(platform::FileId file) override;
  bool close(platform::FileId file) override { return real().close(file); }
  void copyMetadata(const std::string& from, platform::FileId file) override { real().copyMetadata(from, file); }
  void removeStaleTemps(const std::string& target) override { real().removeStaleTemps(target); }
  bool replace(const std::string& from, const std::string& to) override;
  void remove(const std::string& path) override { real().remove(path); }
  bool openForRewrite(const std::string& target, platform::FileId& file, std::uint64_t& size) override {
    return real().openForRewrite(target, file, size);
  }
  bool reserve(platform::FileId file, std::uint64_t oldSize, std::uint64_t size) override {
    // A full disk: no room beyond the file's old end.
    if (fault == FileFault::DiskFull && size > oldSize) return false;
    return real().reserve(file, oldSize, size);
  }
  bool rewind(platform::FileId file) override { return real().rewind(file); }
  bool truncate(platform::FileId file, std::uint64_t size) override { return real().truncate(file, size); }

  std::string lastSubkey;
  std::string lastValueName;

 private:
  static platform::Platform& real() { return platform::system(); }
};

}  // namespace testing_support
