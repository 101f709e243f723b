// SPDX-License-Identifier: MIT
// "Did you mean": the known words close to a mistyped one.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// The words of `known` nearest to `typed` by edit distance (a letter
// added, dropped, changed, or two side by side swapped; ASCII case does
// not count), when they are close enough to be a slip of the fingers: one
// edit in a word of up to five letters, two in a longer one. None when no
// word is that close.
std::vector<std::string> closeWords(std::string_view typed, std::span<const std::string> known);

// " (did you mean X?)" or " (did you mean X or Y?)" for those words; empty
// for none.
std::string didYouMean(const std::vector<std::string>& words);

}  // namespace tool
