// SPDX-License-Identifier: MIT
// The names a save gives the files beside its target: the lock file
// ".<base>.lock", the journal of the saves in place ".<base>.journal",
// and temporary files ".<base>.tmp-" followed by twelve
// random letters and digits. A name that would be longer than the file
// system allows keeps the start of the target's name and a hash of all of
// it in its place, so that the names of two targets still differ. The
// sweep of stale temporary files removes nothing of any other name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kTempRandomLength = 12;
inline constexpr char kTempAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// What a name may hold where the system does not tell.
inline constexpr std::size_t kDefaultNameMax = 255;

// "." + base + suffix, with room for `extra` more characters within
// `nameMax`.
inline std::string besideName(std::string_view base, std::string_view suffix, std::size_t extra, std::size_t nameMax) {
  // Built piece by piece: GCC's -O3 misreads "." + base + suffix as an
  // overlapping copy (-Wrestrict).
  std::string name = ".";
  const std::size_t room = nameMax > 1 + suffix.size() + extra ? nameMax - 1 - suffix.size() - extra : 0;
  if (base.size() <= room) {
    name.append(base);
  } else {
    // FNV-1a of the whole name, in eight hexadecimal digits.
    std::uint32_t hash = 2166136261u;
    for (const char c : base) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char digits[10];
    std::snprintf(digits, sizeof digits, "~%08x", static_cast<unsigned>(hash));
    name.append(base.substr(0, room > 9 ? room - 9 : 0)).append(digits);
  }
  name.append(suffix);
  return name;
}

inline std::string lockName(std::string_view base, std::size_t nameMax = kDefaultNameMax) {
  return besideName(base, ".lock", 0, nameMax);
}

// The journal of the saves in place (inistore/save_journal.h).
inline std::string journalName(std::string_view base, std::size_t nameMax = kDefaultNameMax) {
  return besideName(base, ".journal", 0, nameMax);
}

// The part of a temporary file's name before the random letters.
inline std::string tempPrefix(std::string_view base, std::size_t nameMax = kDefaultNameMax) {
  return besideName(base, ".tmp-", kTempRandomLength, nameMax);
}

inline bool isTempName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTempRandomLength || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] == '\0' || std::strchr(kTempAlphabet, name[i]) == nullptr) return false;
  }
  return true;
}

// The random letters from kTempRandomLength random bytes.
inline std::string tempLetters(const unsigned char (&bytes)[kTempRandomLength]) {
  std::string out;
  for (const unsigned char b : bytes) out.push_back(kTempAlphabet[b % (sizeof kTempAlphabet - 1)]);
  return out;
}

}  // namespace platform
