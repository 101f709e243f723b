// SPDX-License-Identifier: MIT
#include "admin/file_vocabulary.h"

#include <algorithm>

#include "admin/ini_scan.h"

namespace admin {
namespace {

// Edits between two names regardless of case, a swap of two neighbours
// counting as one: the slips of a person typing a name.
std::size_t editDistance(std::string_view name, std::string_view other) {
  const std::string a = folded(name);
  const std::string b = folded(other);
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Of the candidates, the nearest to `name` within a few edits for its
// length; none when two are as near, or none is near.
std::optional<std::string> nearest(std::string_view name, const std::vector<std::string>& candidates) {
  const std::size_t limit = std::min<std::size_t>(3, 1 + name.size() / 5);
  std::optional<std::string> best;
  std::size_t bestDistance = limit + 1;
  bool tie = false;
  for (const std::string& candidate : candidates) {
    const std::size_t d = editDistance(name, candidate);
    if (d < bestDistance) {
      best = candidate;
      bestDistance = d;
      tie = false;
    } else if (d == bestDistance && best != candidate) {
      tie = true;
    }
  }
  if (tie) return std::nullopt;
  return best;
}

}  // namespace

Vocabulary::Vocabulary() : sections_(config::knownSections()) {}

const config::KnownSection* Vocabulary::section(std::string_view name) const {
  for (const config::KnownSection& s : sections_) {
    if (sameName(s.name, name)) return &s;
  }
  return nullptr;
}

const config::KnownSection* Vocabulary::tableOf(std::uint32_t type) const {
  for (const config::KnownSection& s : sections_) {
    if (s.tableType == type && keyOf(s, config::KeyRole::EntryName) != nullptr) return &s;
  }
  return nullptr;
}

const config::KnownSection* Vocabulary::aliasList() const {
  for (const config::KnownSection& s : sections_) {
    if (keyOf(s, config::KeyRole::AliasEntry) != nullptr) return &s;
  }
  return nullptr;
}

std::optional<Vocabulary::KeyMatch> Vocabulary::match(const config::KnownSection& section, std::string_view key) {
  std::string_view prefix;
  std::uint32_t index = 0;
  const bool numbered = config::splitIndexedKey(key, prefix, index);
  for (const config::KnownKey& k : section.keys) {
    if (!k.numbered && sameName(k.name, key)) return KeyMatch{&k, 0};
    if (k.numbered && numbered && sameName(k.name, prefix)) return KeyMatch{&k, index};
  }
  return std::nullopt;
}

const config::KnownKey* Vocabulary::keyOf(const config::KnownSection& section, config::KeyRole role) {
  for (const config::KnownKey& k : section.keys) {
    if (k.role == role) return &k;
  }
  return nullptr;
}

std::optional<std::string> Vocabulary::nearestSection(std::string_view name) const {
  std::vector<std::string> names;
  for (const config::KnownSection& s : sections_) names.emplace_back(s.name);
  return nearest(name, names);
}

std::optional<std::string> Vocabulary::nearestKey(const config::KnownSection& section, std::string_view key) {
  // A numbered key is compared with each prefix followed by the number the
  // key ends in, written as the readers want it (Name05 is near Name5).
  std::size_t digits = key.size();
  while (digits > 0 && key[digits - 1] >= '0' && key[digits - 1] <= '9') --digits;
  std::string_view number = key.substr(digits);
  while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
  if (number.empty()) number = "0";
  std::vector<std::string> names;
  for (const config::KnownKey& k : section.keys) names.push_back(k.numbered ? k.name + std::string(number) : k.name);
  return nearest(key, names);
}

}  // namespace admin
