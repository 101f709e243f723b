// SPDX-License-Identifier: MIT
// ASCII case folding for section and key names, which match regardless of
// case as the Windows profile functions match them.
#pragma once

#include <cstdint>
#include <string_view>

#include "inistore/name_hash.h"

namespace inistore {

constexpr unsigned char foldChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

inline bool foldEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // the usual case, and a fast one
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (foldChar(static_cast<unsigned char>(a[i])) != foldChar(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The keyed hash of the folded bytes: equal names regardless of case hash
// alike.
inline std::uint32_t foldHash(std::string_view s) { return nameHash(s, AsciiFold{}); }

}  // namespace inistore
