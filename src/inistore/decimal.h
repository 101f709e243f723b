// SPDX-License-Identifier: MIT
// Unsigned numbers as the store keeps them: decimal text.
#pragma once

#include <cstdint>
#include <string_view>

namespace inistore {

// The unsigned 32-bit number a stored text holds, if it is one: decimal
// digits only, leading zeros allowed, no sign and no blanks.
inline bool parseUnsigned(std::string_view text, std::uint32_t& value) {
  if (text.empty()) return false;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFu) return false;
  }
  value = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace inistore
