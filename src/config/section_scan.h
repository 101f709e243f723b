// SPDX-License-Identifier: MIT
// Decoding a whole resource section or the alias list in one pass over its
// lines, as the keyed reads would find each numbered key: a key matches
// regardless of case, its number is decimal as "%d" writes it (Name5, not
// Name05), and of two entries of one key the first wins.
#pragma once

#include <cstdint>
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
  std::size_t digits = 0;
  while (digits < key.size() && key[key.size() - 1 - digits] >= '0' && key[key.size() - 1 - digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits > 10) return std::nullopt;
  const std::string_view number = key.substr(key.size() - digits);
  if (number.size() > 1 && number.front() == '0') return std::nullopt;
  std::uint32_t index = 0;
  if (!inistore::parseUnsigned(number, index)) return std::nullopt;
  return NumberedKeyParts{key.substr(0, key.size() - digits), index};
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
