// SPDX-License-Identifier: MIT
// Numbered keys: a prefix followed by an index in decimal (Board12, Name0).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace config {

class NumberedKey {
 public:
  NumberedKey(std::string_view prefix, std::uint32_t index) {
    if (prefix.size() > kMaxPrefix) prefix = prefix.substr(0, kMaxPrefix);
    std::memcpy(text_, prefix.data(), prefix.size());
    char* end = std::to_chars(text_ + prefix.size(), text_ + sizeof text_, index).ptr;
    size_ = static_cast<std::size_t>(end - text_);
  }
  std::string_view view() const { return std::string_view(text_, size_); }
  operator std::string_view() const { return view(); }

 private:
  static constexpr std::size_t kMaxPrefix = 24;
  char text_[kMaxPrefix + 12];
  std::size_t size_;
};

// The key of entry `index` of a resource section or the alias list.
inline NumberedKey rsrcKeyName(std::string_view prefix, std::uint32_t index) { return NumberedKey(prefix, index); }

}  // namespace config
