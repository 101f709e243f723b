// The lock that keeps the saves of one file apart, between processes.
#pragma once

#include <string>

#include "platform/platform.h"

namespace inistore {

// Taken by acquire(), which waits for it, and released by the destructor.
// Readers never take it.
class SaveLock {
 public:
  SaveLock() = default;
  ~SaveLock();
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;
  // False when it cannot be had: the path names something other than a
  // regular file, or no lock file can be made or opened beside it.
  bool acquire(const std::string& path);

 private:
  platform::FileId file_ = platform::kInvalidFile;
};

}  // namespace inistore
