// Finding where a line of text ends.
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
inline std::size_t findLineBreak(const char* text, std::size_t pos, std::size_t size) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    // A byte of w that is zero sets its high bit in the mask; a borrow may
    // also mark bytes above a zero one, never below it, so the lowest mark
    // is exact.
    const auto zeroBytes = [](std::uint64_t w) { return (w - kOnes) & ~w & kHigh; };
    for (; pos + 8 <= size; pos += 8) {
      std::uint64_t w;
      std::memcpy(&w, text + pos, 8);
      const std::uint64_t marks = zeroBytes(w ^ (kOnes * '\n')) | zeroBytes(w ^ (kOnes * '\r'));
      if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }
  }
  while (pos < size && text[pos] != '\n' && text[pos] != '\r') ++pos;
  return pos;
}

}  // namespace inistore
