// SPDX-License-Identifier: MIT
#include "inistore/save_lock.h"

#include "inistore/save_journal.h"

namespace inistore {

SaveLock::~SaveLock() {
  platform::Platform& os = platform::current();
  // Undoes acquire in reverse: the lock goes first, while the target it was taken through is still
  // open.
  if (file_ != platform::kInvalidFile) os.unlock(file_);
  if (target_.directory != platform::kInvalidFile) os.closeSaveTarget(target_);
}

bool SaveLock::acquire(const std::string& path, std::chrono::milliseconds timeout, platform::IoError& error) {
  platform::Platform& os = platform::current();
  if (!os.openSaveTarget(path, target_, error)) return false;
  if (os.lock(target_, timeout, file_, error)) {
    // Before anyone under the lock reads the target: a rewrite in place that
    // a killed saver left is finished.
    if (finishInterruptedRewrite(os, target_, error)) return true;
    os.unlock(file_);
    file_ = platform::kInvalidFile;
  }
  os.closeSaveTarget(target_);
  return false;
}

}  // namespace inistore
