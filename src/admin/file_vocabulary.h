// SPDX-License-Identifier: MIT
// The sections and keys this system reads, as the library gives them, and
// the nearest of them to a name that is none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/tool_access.h"

namespace admin {

class Vocabulary {
 public:
  Vocabulary();

  const config::KnownSection* section(std::string_view name) const;
  // The table of an interface type; null for a type without one.
  const config::KnownSection* tableOf(std::uint32_t type) const;
  const config::KnownSection* aliasList() const;

  // Which key of the section `key` is, and the index of a numbered one.
  struct KeyMatch {
    const config::KnownKey* key = nullptr;
    std::uint32_t index = 0;
  };
  static std::optional<KeyMatch> match(const config::KnownSection& section, std::string_view key);
  // The section's key of that role, if it has one.
  static const config::KnownKey* keyOf(const config::KnownSection& section, config::KeyRole role);

  // The known name nearest to a misspelt one, when one is near enough to be
  // what was meant.
  std::optional<std::string> nearestSection(std::string_view name) const;
  static std::optional<std::string> nearestKey(const config::KnownSection& section, std::string_view key);

 private:
  std::vector<config::KnownSection> sections_;
};

}  // namespace admin
