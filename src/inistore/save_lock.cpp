#include "inistore/save_lock.h"

#include "inistore/save_file.h"

namespace inistore {

SaveLock::~SaveLock() {
  if (file_ != platform::kInvalidFile) platform::current().unlock(file_);
}

bool SaveLock::acquire(const std::string& path) {
  platform::Platform& os = platform::current();
  std::string target;
  if (!os.saveTarget(path, target)) return false;
  // The lock file goes beside the file, whose directory a first save makes.
  if (!makeParentDirectories(os, target)) return false;
  return os.lock(target, file_);
}

}  // namespace inistore
