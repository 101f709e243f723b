// SPDX-License-Identifier: MIT
// The lock that keeps the saves of one file apart, between processes, and
// the target that the whole save works through.
#pragma once

#include <chrono>
#include <string>

#include "platform/platform.h"

namespace inistore {

// Taken by acquire() and released by the destructor. Readers never take it.
class SaveLock {
 public:
  SaveLock() = default;
  ~SaveLock();
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;
  // Resolves `path` once (Platform::openSaveTarget) and takes the lock
  // beside it, waiting at most `timeout`, then finishes a rewrite in place
  // that a killed saver left (save_journal.h). False, with nothing held and
  // the reason in `error`, when any of that cannot be had.
  bool acquire(const std::string& path, std::chrono::milliseconds timeout, platform::IoError& error);
  // The file the save writes, valid while the lock is held.
  const platform::SaveTarget& target() const { return target_; }

 private:
  platform::SaveTarget target_;
  platform::FileId file_ = platform::kInvalidFile;
};

}  // namespace inistore
