// The names of the temporary files a save writes beside its target:
// ".<base>.tmp-" and twelve random letters and digits. The sweep of stale
// ones removes nothing of any other name.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kTempRandomLength = 12;
inline constexpr char kTempAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The part of the name before the random letters, for a target whose file
// name is `base`.
inline std::string tempPrefix(std::string_view base) {
  // Built piece by piece: GCC's -O3 misreads "." + base + ".tmp-" as an
  // overlapping copy (-Wrestrict).
  std::string prefix = ".";
  prefix.append(base).append(".tmp-");
  return prefix;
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
