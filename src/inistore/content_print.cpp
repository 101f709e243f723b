// SPDX-License-Identifier: MIT
#include "inistore/content_print.h"

#include <bit>
#include <cstring>

namespace inistore {
namespace {

// Four lanes of multiply-rotate rounds over 32-byte stripes, then an
// avalanche: fast enough to take at memory speed on every load and save,
// and far beyond the chance of two different files meeting by accident.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

// `r` must lie between 1 and 63: at 0 the right shift would be by 64, which is undefined. The
// callers here pass constants from 1 to 31.
constexpr std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

[[maybe_unused]] constexpr std::uint64_t byteSwap(std::uint64_t v) {
  std::uint64_t out = 0;
  for (int i = 0; i < 8; ++i) out = (out << 8) | ((v >> (8 * i)) & 0xFF);
  return out;
}

// Little-endian whatever the machine, so that the hash is one value.
std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = byteSwap(v);
  return v;
}

std::uint32_t load32(const unsigned char* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  // The four bytes, widened to eight and reversed, land in the upper half, hence the shift:
  // 0x11223344 becomes 0x4433221100000000, then 0x44332211.
  if constexpr (std::endian::native == std::endian::big) v = static_cast<std::uint32_t>(byteSwap(v) >> 32);
  return v;
}

std::uint64_t round(std::uint64_t acc, std::uint64_t input) {
  acc += input * kPrime2;
  acc = rotl(acc, 31);
  return acc * kPrime1;
}

std::uint64_t merge(std::uint64_t h, std::uint64_t lane) {
  h ^= round(0, lane);
  return h * kPrime1 + kPrime4;
}

}  // namespace

// The lanes start out different, so that equal words in different lanes do not give equal lanes.
// The subtraction wraps modulo 2^64, as unsigned arithmetic may.
ContentHasher::ContentHasher() : lanes_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void ContentHasher::stripe(const unsigned char* p) {
  lanes_[0] = round(lanes_[0], load64(p));
  lanes_[1] = round(lanes_[1], load64(p + 8));
  lanes_[2] = round(lanes_[2], load64(p + 16));
  lanes_[3] = round(lanes_[3], load64(p + 24));
}

// Gives the same state however the bytes are split between calls, since whatever falls short of a
// stripe waits in `pending_`. With 20 bytes waiting, 50 more first fill it with 12, then make one
// stripe directly and leave 6 waiting.
void ContentHasher::add(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  size_ += n;
  if (pendingSize_ > 0) {
    const std::size_t take = n < sizeof pending_ - pendingSize_ ? n : sizeof pending_ - pendingSize_;
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    n -= take;
    // Still short of a stripe: going on would set `pendingSize_` to the 0 bytes left and lose
    // those waiting.
    if (pendingSize_ < sizeof pending_) return;
    stripe(pending_);
    pendingSize_ = 0;
  }
  for (; n >= sizeof pending_; p += sizeof pending_, n -= sizeof pending_) stripe(p);
  if (n > 0) std::memcpy(pending_, p, n);
  pendingSize_ = n;
}

// Works on copies and changes no member, so more bytes may be added afterwards.
ContentPrint ContentHasher::finish() const {
  std::uint64_t h = 0;
  // Below one stripe the lanes still hold their starting values, so they are left out.
  if (size_ >= sizeof pending_) {
    h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
    for (const std::uint64_t lane : lanes_) h = merge(h, lane);
  } else {
    h = kPrime5;
  }
  h += size_;
  const unsigned char* p = pending_;
  std::size_t n = pendingSize_;
  // At most 31 bytes wait here; 31 are taken as three words of 8, one of 4 and three single bytes.
  for (; n >= 8; p += 8, n -= 8) h = rotl(h ^ round(0, load64(p)), 27) * kPrime1 + kPrime4;
  if (n >= 4) {
    h = rotl(h ^ (static_cast<std::uint64_t>(load32(p)) * kPrime1), 23) * kPrime2 + kPrime3;
    p += 4;
    n -= 4;
  }
  for (; n > 0; ++p, --n) h = rotl(h ^ (*p * kPrime5), 11) * kPrime1;
  // Each of these steps can be undone (the multipliers are odd), so the final mixing makes no two
  // values of `h` meet.
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return ContentPrint{size_, h};
}

ContentPrint contentPrint(std::string_view bytes) {
  ContentHasher hasher;
  hasher.add(bytes);
  return hasher.finish();
}

}  // namespace inistore
