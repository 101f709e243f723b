// SPDX-License-Identifier: MIT
// What the tool accepts as an alias: one the alias list can hold and a
// person can type back.
#pragma once

#include <optional>
#include <string>

namespace admin {

// Why `alias` cannot be used, or none: no single quote (the entry's
// delimiter), no control character, no blank at either end.
inline std::optional<std::string> aliasProblem(const std::string& alias) {
  if (alias.find('\'') != std::string::npos) return "an alias cannot hold a single quote";
  for (const char c : alias) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "an alias cannot hold a control character";
  }
  if (!alias.empty() && (alias.front() == ' ' || alias.back() == ' ')) {
    return "an alias cannot begin or end with a blank";
  }
  return std::nullopt;
}

}  // namespace admin
