// SPDX-License-Identifier: MIT
// Finding where a line of text ends, and the other byte tests of short
// texts that reading and writing lines make.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace inistore {

// The offset of the first CR or LF in text[pos, size), or size when there
// is none. Lines of a configuration file are short, so the bytes are read
// eight at a time in a register rather than through a library search per
// character kind, whose call costs more than the line.
namespace detail {
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHigh = 0x8080808080808080u;
// A byte of w that is zero sets its high bit in the mask; a borrow may also
// mark bytes above a zero one, never below it, so the lowest mark is exact.
constexpr std::uint64_t zeroBytes(std::uint64_t w) { return (w - kOnes) & ~w & kHigh; }
constexpr std::uint64_t lineBreakBytes(std::uint64_t w) {
  return zeroBytes(w ^ (kOnes * '\n')) | zeroBytes(w ^ (kOnes * '\r'));
}
inline std::uint64_t loadWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
}  // namespace detail

inline std::size_t findLineBreak(const char* text, std::size_t pos, std::size_t size) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; pos + 8 <= size; pos += 8) {
      const std::uint64_t marks = detail::lineBreakBytes(detail::loadWord(text + pos));
      if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }
  }
  while (pos < size && text[pos] != '\n' && text[pos] != '\r') ++pos;
  return pos;
}

// The offset of the first byte `c` in text[pos, size), or size when there
// is none; as findLineBreak, for the short texts of a line.
inline std::size_t findByte(const char* text, std::size_t pos, std::size_t size, char c) {
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t pattern = detail::kOnes * static_cast<unsigned char>(c);
    for (; pos + 8 <= size; pos += 8) {
      const std::uint64_t marks = detail::zeroBytes(detail::loadWord(text + pos) ^ pattern);
      if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }
  }
  while (pos < size && text[pos] != c) ++pos;
  return pos;
}

// Whether the text holds a CR, an LF or a NUL: what a stored value may not.
inline bool holdsLineBreakOrNul(const char* text, std::size_t size) {
  std::size_t pos = 0;
  for (; pos + 8 <= size; pos += 8) {
    const std::uint64_t w = detail::loadWord(text + pos);
    if ((detail::lineBreakBytes(w) | detail::zeroBytes(w)) != 0) return true;
  }
  for (; pos < size; ++pos) {
    if (text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\0') return true;
  }
  return false;
}

// Whether two texts of `size` bytes are the same, for the short texts of
// lines, without a library call.
inline bool sameBytes(const char* a, const char* b, std::size_t size) {
  std::size_t pos = 0;
  for (; pos + 8 <= size; pos += 8) {
    if (detail::loadWord(a + pos) != detail::loadWord(b + pos)) return false;
  }
  for (; pos < size; ++pos) {
    if (a[pos] != b[pos]) return false;
  }
  return true;
}

}  // namespace inistore
