// SPDX-License-Identifier: MIT
// Blanks in a line of text: the spaces and tabs that the reader passes
// over around names and values.
#pragma once

#include <string_view>

namespace inistore {

constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace inistore
