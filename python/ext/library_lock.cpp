// SPDX-License-Identifier: MIT
#include "library_lock.h"

namespace pyext {

std::mutex& libraryMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace pyext
