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
  // The same with the index's decimal digits given (DecimalCounter), at
  // most ten of them.
  NumberedKey(std::string_view prefix, std::string_view digits) {
    if (prefix.size() > kMaxPrefix) prefix = prefix.substr(0, kMaxPrefix);
    if (digits.size() > kMaxDigits) digits = digits.substr(0, kMaxDigits);
    std::memcpy(text_, prefix.data(), prefix.size());
    std::memcpy(text_ + prefix.size(), digits.data(), digits.size());
    size_ = prefix.size() + digits.size();
  }
  std::string_view view() const { return std::string_view(text_, size_); }
  operator std::string_view() const { return view(); }

 private:
  static constexpr std::size_t kMaxPrefix = 24;
  static constexpr std::size_t kMaxDigits = 10;  // of a 32-bit index
  char text_[kMaxPrefix + 12];
  std::size_t size_;
};

// The key of entry `index` of a resource section or the alias list.
inline NumberedKey rsrcKeyName(std::string_view prefix, std::uint32_t index) { return NumberedKey(prefix, index); }
inline NumberedKey rsrcKeyName(std::string_view prefix, std::string_view digits) { return NumberedKey(prefix, digits); }

// An index counted up from 0 in decimal text, for a table written entry
// by entry: each next() changes its last digits in place rather than
// formatting the number anew.
class DecimalCounter {
 public:
  DecimalCounter() = default;
  explicit DecimalCounter(std::uint32_t value) : value_(value) {
    char digits[10];
    const std::size_t n = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    begin_ = sizeof text_ - n;
    std::memcpy(text_ + begin_, digits, n);
  }
  std::string_view digits() const { return std::string_view(text_ + begin_, sizeof text_ - begin_); }
  std::uint32_t value() const { return value_; }
  void next() {
    ++value_;
    std::size_t at = sizeof text_;
    while (at > begin_ && text_[at - 1] == '9') text_[--at] = '0';
    if (at > begin_) {
      ++text_[at - 1];
    } else if (begin_ > 0) {
      text_[--begin_] = '1';  // 9 -> 10, 99 -> 100, ...
    }
  }

 private:
  char text_[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, '0'};  // the ten digits of the largest 32-bit number
  std::size_t begin_ = sizeof text_ - 1;
  std::uint32_t value_ = 0;
};

}  // namespace config
