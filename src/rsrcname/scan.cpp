// SPDX-License-Identifier: MIT
#include "rsrcname/scan.h"

namespace rsrcname {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "::" at the start of `text`, consumed.
bool takeSeparator(std::string_view& text) {
  if (text.substr(0, 2) != "::") return false;
  text.remove_prefix(2);
  return true;
}

// "%[^:]": one or more characters other than ':'.
bool takeNonColon(std::string_view& text, std::string_view& out) {
  std::size_t n = 0;
  while (n < text.size() && text[n] != ':') ++n;
  if (n == 0) return false;
  out = text.substr(0, n);
  text.remove_prefix(n);
  return true;
}

// "%6[A-Za-z]": one to six letters.
bool takeLetters(std::string_view& text, std::string_view& out) {
  std::size_t n = 0;
  while (n < text.size() && n < 6 && isLetter(text[n])) ++n;
  if (n == 0) return false;
  out = text.substr(0, n);
  text.remove_prefix(n);
  return true;
}

}  // namespace

// A sign and digits out of range are accepted, not refused, so callers get a wrapped value: "-1"
// gives 65535 and "65537" gives 1. When 0 is returned, value is left as it was.
std::size_t scanUnsigned16(std::string_view text, std::uint16_t& value) {
  std::size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || !isDigit(text[i])) return 0;
  // strtoul saturates at its maximum on overflow; every saturated value
  // reduces to 0xFFFF, so saturating at 32 bits gives the same 16 bits.
  std::uint64_t n = 0;
  bool overflow = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    // n is at most 0xFFFFFFFF here, so ten times it plus nine still fits in 64 bits. The loop goes
    // on after an overflow so that the remaining digits count as consumed.
    n = n * 10 + static_cast<unsigned>(text[i] - '0');
    if (n > 0xFFFFFFFFu) {
      overflow = true;
      n = 0xFFFFFFFFu;
    }
  }
  std::uint32_t v = overflow ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
  // An overflowing value stays at the maximum whatever its sign.
  if (negative && !overflow) v = 0u - v;
  value = static_cast<std::uint16_t>(v);
  return i;
}

TcpipTails scanTcpipTails(std::string_view text) {
  TcpipTails tails;
  if (!takeSeparator(text) || !takeNonColon(text, tails.classForm.host)) return tails;
  tails.deviceForm.host = tails.classForm.host;
  std::string_view withClass = text;
  tails.withClass = takeSeparator(withClass) && takeLetters(withClass, tails.classForm.resourceClass);
  std::string_view withDevice = text;
  tails.withDevice = takeSeparator(withDevice) && takeNonColon(withDevice, tails.deviceForm.device) &&
                     takeSeparator(withDevice) && takeLetters(withDevice, tails.deviceForm.resourceClass);
  return tails;
}

}  // namespace rsrcname
