// SPDX-License-Identifier: MIT
// Arrays from calloc: zero-filled, released with free(), and an allocation
// that fails (or whose size does not fit) is a std::bad_alloc rather than an
// abort. The record arrays of list reads are handed to callers, who release
// them with free().
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace config {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
using CArray = std::unique_ptr<T[], FreeDeleter>;

template <class T>
CArray<T> callocArray(std::uint64_t count) {
  if (count == 0 || count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
  void* p = std::calloc(static_cast<std::size_t>(count), sizeof(T));
  if (p == nullptr) throw std::bad_alloc();
  return CArray<T>(static_cast<T*>(p));
}

}  // namespace config
