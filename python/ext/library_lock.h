// SPDX-License-Identifier: MIT
// Calls into the library one at a time.
//
// The list reads of all handles share the library's table of serial
// blocks, so no two calls may overlap, whichever handles they are on. The
// interpreter's lock keeps most calls apart; a call that may wait (for the
// save lock, up to its deadline) lets other Python threads run meanwhile,
// and this lock keeps their calls out of the library until it is done.
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>

namespace pyext {

std::mutex& libraryMutex();

// Held for one call that does not wait. When a waiting call holds the
// library, the interpreter is let go while this one waits its turn.
class LibraryLock {
 public:
  LibraryLock() {
    if (!libraryMutex().try_lock()) {
      pybind11::gil_scoped_release free;
      libraryMutex().lock();
    }
  }
  ~LibraryLock() { libraryMutex().unlock(); }
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;
};

// Runs `call`, which may wait, with the interpreter let go and the library
// held. `call` must not touch Python objects.
template <class Call>
auto waitingCall(Call call) {
  pybind11::gil_scoped_release free;
  const std::lock_guard<std::mutex> held(libraryMutex());
  return call();
}

}  // namespace pyext
