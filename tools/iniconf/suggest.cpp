// SPDX-License-Identifier: MIT
#include "suggest.h"

#include <algorithm>

namespace tool {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The optimal string alignment distance: insertions, deletions,
// substitutions and swaps of neighbours, each one edit.
std::size_t distance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  // d[i][j] counts the edits between the first i letters of a and the first j of b. Row and column
  // 0 stand for an empty word, so they count letters added or dropped.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1, 0));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // For "lsit" and "list", i = 3 and j = 3 compare "si" with "is" and take d[1][1] + 1 = 1,
      // where two substitutions would cost 2.
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::vector<std::string> closeWords(std::string_view typed, std::span<const std::string> known) {
  // Long enough words only: any word is a couple of edits from "ab".
  const std::size_t allowed = typed.size() <= 2 ? 0 : typed.size() <= 5 ? 1 : 2;
  // One above the limit, so that the first word within it becomes the best. A nearer word clears
  // those gathered before it; ties stay in the order of known.
  std::size_t best = allowed + 1;
  std::vector<std::string> words;
  for (const std::string& word : known) {
    const std::size_t d = distance(typed, word);
    if (d > allowed || d > best) continue;
    if (d < best) words.clear();
    best = d;
    words.push_back(word);
  }
  return words;
}

std::string didYouMean(const std::vector<std::string>& words) {
  if (words.empty()) return "";
  std::string text = " (did you mean ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Three words read as "a, b or c".
    if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
    text += words[i];
  }
  return text + "?)";
}

}  // namespace tool
