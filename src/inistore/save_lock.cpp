#include "inistore/save_lock.h"

namespace inistore {

SaveLock::~SaveLock() {
  if (file_ != platform::kInvalidFile) platform::current().unlock(file_);
}

bool SaveLock::acquire(const std::string& path) {
  platform::Platform& os = platform::current();
  std::string target;
  if (!os.saveTarget(path, target)) return false;
  // The lock file goes beside the file, whose directory a first save makes.
  const auto slash = target.find_last_of(
#if defined(_WIN32)
      "/\\"
#else
      "/"
#endif
  );
  if (slash != std::string::npos && slash > 0 && !os.makeDirectories(target.substr(0, slash))) return false;
  return os.lock(target, file_);
}

}  // namespace inistore
