// SPDX-License-Identifier: MIT
// A file's expected text as an edit of another: each piece of text, which
// must occur exactly once, replaced by another. Keeps an expected file
// readable as the few lines a write changes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

using TextEdits = std::vector<std::pair<std::string, std::string>>;

inline std::string edited(std::string text, const TextEdits& edits) {
  for (const auto& [from, to] : edits) {
    const auto at = text.find(from);
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) {
      ADD_FAILURE() << "not exactly once in the text: " << from;
      continue;
    }
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace testing_support
