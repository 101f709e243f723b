// SPDX-License-Identifier: MIT
// Small pieces the POSIX platform layer shares: a descriptor closed on
// every way out, and the failure records of its steps.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace platform::posix {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Records that `step` failed with the system's error `code`; false, for
// returning at once.
inline bool fail(IoError& error, const char* step, int code) {
  error.kind = code == EACCES || code == EPERM ? IoError::Kind::Permission : IoError::Kind::System;
  error.step = step;
  error.code = code;
  error.reason = std::strerror(code);
  return false;
}

// Records a refusal of the library's own.
inline bool refuse(IoError& error, const char* step, std::string reason) {
  error.kind = IoError::Kind::Refused;
  error.step = step;
  error.code = 0;
  error.reason = std::move(reason);
  return false;
}

}  // namespace platform::posix
