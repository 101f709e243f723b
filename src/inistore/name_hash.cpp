// SPDX-License-Identifier: MIT
#include "inistore/name_hash.h"

#include <chrono>
#include <random>

#if defined(__linux__)
#include <sys/random.h>
#endif

namespace inistore {
namespace {

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

HashKey drawKey() {
  // The clock and an address are mixed in, so that the key still differs
  // between processes on a system whose random device fails.
  std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  int local = 0;
  seed ^= mix(reinterpret_cast<std::uintptr_t>(&local));
  HashKey key{mix(seed), mix(seed + 0x9e3779b97f4a7c15ull)};
#if defined(__linux__)
  HashKey drawn{};
  if (::getrandom(&drawn, sizeof drawn, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof drawn)) {
    key.k0 ^= drawn.k0;
    key.k1 ^= drawn.k1;
    return key;
  }
#endif
  try {
    std::random_device device;
    for (int i = 0; i < 2; ++i) {
      key.k0 ^= static_cast<std::uint64_t>(device()) << (32 * i);
      key.k1 ^= static_cast<std::uint64_t>(device()) << (32 * i);
    }
  } catch (...) {
    // No random device: the mixed clock and address stand.
  }
  return key;
}

}  // namespace

const HashKey& nameHashKey() {
  static const HashKey key = drawKey();
  return key;
}

}  // namespace inistore
