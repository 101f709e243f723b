#include "fake_platform.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace testing_support {

long FakePlatform::queryRegistryString(const char* subkey, const char* valueName, char* buffer, std::uint32_t size) {
  lastSubkey = subkey;
  lastValueName = valueName;
  if (registryStatus == platform::kRegSuccess || registryStatus == platform::kRegMoreData) {
    std::memcpy(buffer, registryBytes.data(), std::min<std::size_t>(size, registryBytes.size()));
  }
  return registryStatus;
}

std::optional<std::string> FakePlatform::environment(const char* name) {
  const auto it = variables.find(name);
  if (it == variables.end()) return std::nullopt;
  return it->second;
}

platform::ReadResult FakePlatform::readFile(const std::string& path, std::string& contents, platform::FileStamp& stamp,
                                            std::string& reason) {
  if (fault == FileFault::ReadOutOfMemory) throw std::bad_alloc();
  if (fault == FileFault::Read) {
    reason = "Input/output error";
    return platform::ReadResult::Failed;
  }
  return real().readFile(path, contents, stamp, reason);
}

bool FakePlatform::makeDirectories(const std::string& dir) {
  return fault != FileFault::MakeDirectories && real().makeDirectories(dir);
}

bool FakePlatform::createTempBeside(const std::string& target, std::string& tempPath, platform::FileId& file) {
  // On a full disk no new file can be made either.
  return fault != FileFault::CreateTemp && fault != FileFault::DiskFull &&
         real().createTempBeside(target, tempPath, file);
}

bool FakePlatform::writeAll(platform::FileId file, const char* data, std::size_t size) {
  if (fault == FileFault::Write) {
    // Half the data reaches the file before the failure.
    real().writeAll(file, data, size / 2);
    return false;
  }
  return real().writeAll(file, data, size);
}

bool FakePlatform::flush(platform::FileId file) { return fault != FileFault::Flush && real().flush(file); }

bool FakePlatform::replace(const std::string& from, const std::string& to) {
  return fault != FileFault::Replace && real().replace(from, to);
}

}  // namespace testing_support
