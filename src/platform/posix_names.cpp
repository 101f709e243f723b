// SPDX-License-Identifier: MIT
#include "platform/posix_names.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/save_names.h"

namespace platform::posix {

std::string randomTempLetters() {
  // The kernel's generator: one cheap call, where the processor's random
  // instruction that std::random_device may use is slow on some machines.
  unsigned char bytes[kTempRandomLength];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t r = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  if (got < sizeof bytes) {
    std::random_device device;
    for (; got < sizeof bytes; ++got) bytes[got] = static_cast<unsigned char>(device());
  }
  return tempLetters(bytes);
}

bool nameUnnamed(int file, int directory, const std::string& name) {
  if (::linkat(file, "", directory, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != ENOENT && errno != EPERM) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  return ::linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace platform::posix
