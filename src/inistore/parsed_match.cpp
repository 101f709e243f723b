// SPDX-License-Identifier: MIT
#include "inistore/parsed_match.h"

namespace inistore {

bool ParsedMatch::add(std::string_view piece) {
  if (!parsed_.text) {
    hasher_.add(piece);
    return true;
  }
  const std::string_view& text = *parsed_.text;
  // Once at_ passes the text's end, differs_ is already set and short-circuits the rest, so the
  // subtraction cannot wrap.
  differs_ = differs_ || text.size() - at_ < piece.size() || text.compare(at_, piece.size(), piece) != 0;
  at_ += piece.size();
  return !differs_;
}

bool ParsedMatch::same() const {
  // Matching pieces may stop early: "ab" against "abc" leaves at_ at 2, not 3.
  if (parsed_.text) return !differs_ && at_ == parsed_.text->size();
  return hasher_.finish() == parsed_.print;
}

}  // namespace inistore
