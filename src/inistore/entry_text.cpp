// SPDX-License-Identifier: MIT
// An entry's text: the names a line may hold, how a line reads as key and
// value, and the one canonical text that a write gives an entry.
#include <array>

#include "inistore/blanks.h"
#include "inistore/document.h"
#include "inistore/line_break.h"

namespace inistore {
namespace {

// A value that would not read back as itself unless it is put in double
// quotes: one with a blank at either end, or one that is itself quoted.
bool needsQuotes(std::string_view value) {
  if (value.empty()) return false;
  if (isBlank(value.front()) || isBlank(value.back())) return true;
  return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

}  // namespace

bool Document::isValidName(std::string_view name) {
  // The bytes that would end a key or a header, or break the line.
  static constexpr auto kBreaks = [] {
    std::array<bool, 256> breaks{};
    for (const unsigned char c : {'=', '[', ']', '\r', '\n', '\0'}) breaks[c] = true;
    return breaks;
  }();
  if (name.empty() || isBlank(name.front()) || isBlank(name.back())) return false;
  if (name.front() == ';' || name.front() == '#') return false;
  for (const char c : name) {
    if (kBreaks[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

std::string_view Document::keyOfText(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && isBlank(text[begin])) ++begin;
  // A search of the line's own, not the C library's (msvcrt's under Wine
  // goes a byte at a time).
  std::size_t end = findInLine(text.data(), begin, text.size(), '=');
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::size_t Document::entrySize(std::size_t keyLength, std::string_view value) {
  // CR, LF and NUL become blanks, which keeps the length but can call for
  // the quotes.
  const auto blankOnceStored = [](char c) { return isBlank(c) || c == '\r' || c == '\n' || c == '\0'; };
  const bool quoted = !value.empty() && (blankOnceStored(value.front()) || blankOnceStored(value.back()) ||
                                         (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
  return keyLength + 1 + value.size() + (quoted ? 2 : 0);
}

void Document::appendEntry(std::string& text, std::string_view key, std::string_view value) {
  // CR, LF and NUL become blanks, so that the value stays on its line; a
  // value that would not read back as itself goes in double quotes.
  if (!holdsLineBreakOrNul(value.data(), value.size())) {
    const bool quoted = needsQuotes(value);
    text.append(key).append(quoted ? "=\"" : "=").append(value);
    if (quoted) text.push_back('"');
    return;
  }
  text.append(key).push_back('=');
  const std::size_t start = text.size();
  text.append(value);
  for (std::size_t i = start; i < text.size(); ++i) {
    char& c = text[i];
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  if (needsQuotes(std::string_view(text).substr(start))) {
    text.insert(start, 1, '"');
    text.push_back('"');
  }
}

std::size_t Document::entryLineAt(std::string_view text, std::string_view key, std::string_view value,
                                  std::string_view eol) {
  if (holdsLineBreakOrNul(value.data(), value.size())) {
    // Rare: the value as stored differs from the value given.
    std::string line;
    appendEntry(line, key, value);
    line.append(eol);
    if (text.substr(0, line.size()) != line) return 0;
    return line.size();
  }
  // key=value or key="value", then the line end, compared piece by piece.
  const bool quoted = needsQuotes(value);
  const std::size_t size = key.size() + 1 + value.size() + (quoted ? 2 : 0) + eol.size();
  if (text.size() < size) return 0;
  const char* at = text.data();
  if (!sameBytes(at, key.data(), key.size())) return 0;
  at += key.size();
  if (*at++ != '=' || (quoted && *at++ != '"')) return 0;
  if (!sameBytes(at, value.data(), value.size())) return 0;
  at += value.size();
  if (quoted && *at++ != '"') return 0;
  if (!sameBytes(at, eol.data(), eol.size())) return 0;
  return size;
}

}  // namespace inistore
