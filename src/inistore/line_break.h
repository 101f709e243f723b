// SPDX-License-Identifier: MIT
// Finding where a line of text ends, and the other byte tests of short
// texts that reading and writing lines make.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace inistore {

// The offset of the first CR or LF in text[pos, size), or size when there
// is none. Lines of a configuration file are short, so the bytes are read
// a machine word at a time in a register rather than through a library
// search per character kind, whose call costs more than the line.
namespace detail {
// The target's own word: eight bytes on a 64-bit target, four on a 32-bit
// one, where a 64-bit word would take two registers for every step. The
// byte tests take a word of any width.
using Word = std::size_t;
inline constexpr std::size_t kWordBytes = sizeof(Word);
template <class W>
inline constexpr W kOnes = static_cast<W>(~W{0} / 0xFF);
// A byte of w that is zero sets its high bit in the mask; a borrow may also
// mark bytes above a zero one, never below it, so the lowest mark is exact.
template <class W>
constexpr W zeroBytes(W w) {
  const W borrowed = w - kOnes<W>;
  return borrowed & ~w & static_cast<W>(kOnes<W> * 0x80);
}
template <class W>
constexpr W lineBreakBytes(W w) {
  return zeroBytes<W>(w ^ static_cast<W>(kOnes<W> * '\n')) | zeroBytes<W>(w ^ static_cast<W>(kOnes<W> * '\r'));
}
inline Word loadWord(const char* p) {
  Word w;
  std::memcpy(&w, p, kWordBytes);
  return w;
}
// Eight bytes whatever the target's word, for code that copies or hashes
// eight at a time.
inline std::uint64_t load64(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
}  // namespace detail

inline std::size_t findLineBreak(const char* text, std::size_t pos, std::size_t size) {
#if defined(__SSE2__)
  // Sixteen bytes a step where every x86-64 processor can: a line of a
  // configuration is mostly one or two such steps.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (; pos + 16 <= size; pos += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
    const unsigned marks =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(marks));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; pos + detail::kWordBytes <= size; pos += detail::kWordBytes) {
      const detail::Word marks = detail::lineBreakBytes(detail::loadWord(text + pos));
      if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }
  }
  while (pos < size && text[pos] != '\n' && text[pos] != '\r') ++pos;
  return pos;
}

// The offset of the first byte `c` in text[pos, size), or size when there
// is none; as findLineBreak, for the short texts of a line.
inline std::size_t findInLine(const char* text, std::size_t pos, std::size_t size, char c) {
#if defined(__SSE2__)
  const __m128i pattern16 = _mm_set1_epi8(c);
  for (; pos + 16 <= size; pos += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
    const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pattern16)));
    if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(marks));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    const detail::Word pattern = detail::kOnes<detail::Word> * static_cast<unsigned char>(c);
    for (; pos + detail::kWordBytes <= size; pos += detail::kWordBytes) {
      const detail::Word marks = detail::zeroBytes(detail::loadWord(text + pos) ^ pattern);
      if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }
  }
  while (pos < size && text[pos] != c) ++pos;
  return pos;
}

// Whether the text holds a CR, an LF or a NUL: what a stored value may not.
inline bool holdsLineBreakOrNul(const char* text, std::size_t size) {
  std::size_t pos = 0;
  for (; pos + detail::kWordBytes <= size; pos += detail::kWordBytes) {
    const detail::Word w = detail::loadWord(text + pos);
    if ((detail::lineBreakBytes(w) | detail::zeroBytes(w)) != 0) return true;
  }
  for (; pos < size; ++pos) {
    if (text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\0') return true;
  }
  return false;
}

// The first byte `c` in text[0, size), or nullptr. Where the C library is
// the system's own its search is the fastest there is; the one a Windows
// DLL calls (msvcrt) reads a byte at a time under Wine, so Windows builds
// search a word at a time.
inline const char* findByte(const char* text, std::size_t size, char c) {
#if defined(_WIN32)
  const std::size_t at = findInLine(text, 0, size, c);
  return at < size ? text + at : nullptr;
#else
  return static_cast<const char*>(std::memchr(text, c, size));
#endif
}

// Whether two texts of `size` bytes are the same, for the short texts of
// lines, without a library call.
inline bool sameBytes(const char* a, const char* b, std::size_t size) {
  std::size_t pos = 0;
  for (; pos + detail::kWordBytes <= size; pos += detail::kWordBytes) {
    if (detail::loadWord(a + pos) != detail::loadWord(b + pos)) return false;
  }
  for (; pos < size; ++pos) {
    if (a[pos] != b[pos]) return false;
  }
  return true;
}

}  // namespace inistore
