// SPDX-License-Identifier: MIT
// Decoding a whole resource section or the alias list in one pass over its
// lines, as the keyed reads would find each numbered key: a key matches
// regardless of case, its number is decimal as "%d" writes it (Name5, not
// Name05), and of two entries of one key the first wins.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "inistore/decimal.h"
#include "inistore/document.h"
#include "inistore/fold.h"

namespace config {

// A numbered key split into its prefix and its number; none when the key
// does not end in a number as "%d" writes it.
struct NumberedKeyParts {
  std::string_view prefix;
  std::uint32_t index = 0;
};
inline std::optional<NumberedKeyParts> splitNumberedKey(std::string_view key) {
  // The digits are read once, from the last: at most ten of them, whose
  // value may pass 32 bits only at the tenth.
  std::size_t digits = 0;
  std::uint64_t index = 0;
  std::uint64_t scale = 1;
  while (digits < key.size()) {
    const auto d = static_cast<unsigned char>(key[key.size() - 1 - digits] - '0');
    if (d > 9) break;
    if (digits == 10) return std::nullopt;  // eleven digits or more
    index += d * scale;
    scale *= 10;
    ++digits;
  }
  if (digits == 0 || index > 0xFFFFFFFFu) return std::nullopt;
  if (digits > 1 && key[key.size() - digits] == '0') return std::nullopt;
  return NumberedKeyParts{key.substr(0, key.size() - digits), static_cast<std::uint32_t>(index)};
}

// Numbered keys' prefixes compared a word at a time. keyWord gives up to
// eight bytes of a name as one word, as a load gives them: the first eight,
// or for a name of 4 to 7 bytes its first four and its last four, which
// between them hold every byte.
constexpr std::uint64_t keyByte(const char* p, std::size_t i, std::size_t width) {
  const std::size_t shift = std::endian::native == std::endian::little ? i : width - 1 - i;
  return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * shift);
}
constexpr std::uint64_t keyWord(std::string_view lower) {
  const char* p = lower.data();
  const std::size_t n = lower.size();
  std::uint64_t w = 0;
  if (n >= 8) {
    for (std::size_t i = 0; i < 8; ++i) w |= keyByte(p, i, 8);
  } else {
    for (std::size_t i = 0; i < 4; ++i) w |= keyByte(p, i, 4) | keyByte(p + n - 4, i, 4) << 32;
  }
  return w;
}
// The same word of `n` bytes (at least four) at `p`, in ASCII lower case:
// keyWord(lower) when they are `lower` regardless of case.
inline std::uint64_t foldedKeyWord(const char* p, std::size_t n) {
  if (n >= 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    return inistore::foldWord(w);
  }
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::memcpy(&first, p, 4);
  std::memcpy(&last, p + n - 4, 4);
  return inistore::foldWord(first | static_cast<std::uint64_t>(last) << 32);
}
// Whether `key` is `lower` (4 to 16 bytes, in lower case) regardless of
// ASCII case, as foldEqual tells.
inline bool keyIs(std::string_view key, std::string_view lower) {
  const std::size_t n = lower.size();
  if (key.size() != n) return false;
  if (n <= 8) return foldedKeyWord(key.data(), n) == keyWord(lower);
  return foldedKeyWord(key.data(), 8) == keyWord(lower) &&
         foldedKeyWord(key.data() + n - 8, 8) == keyWord(lower.substr(n - 8));
}

// The value of the first entry of `key` in the section, as a keyed read
// finds it, by reading the section from its start.
inline std::optional<std::string_view> scanFirst(const inistore::Document* doc, std::string_view section,
                                                 std::string_view key) {
  std::optional<std::string_view> found;
  doc->scanEntries(section, [&](std::string_view k, std::string_view value) {
    if (!inistore::foldEqual(k, key)) return true;
    found = value;
    return false;
  });
  return found;
}

// An unsigned count read that way; false when the key is absent or holds
// no number, as cfgReadUnsigned's false says.
inline bool scanCount(const inistore::Document* doc, std::string_view section, std::string_view key,
                      std::uint32_t& count) {
  count = 0;
  const auto text = scanFirst(doc, section, key);
  if (!text) return false;
  std::uint32_t n = 0;
  if (!inistore::parseUnsigned(*text, n)) return false;
  count = n;
  return true;
}

}  // namespace config
