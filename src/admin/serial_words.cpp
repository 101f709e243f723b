// SPDX-License-Identifier: MIT
#include "admin/serial_words.h"

#include <string_view>

#include "admin/settings.h"

namespace admin {
namespace {

// Each table below pairs words with codes, and the three templates read it in both directions, so
// a word added to a table is at once accepted, shown and counted as known. The messages in
// serialValueProblem() list the codes by hand and have to change with the tables.
struct Word {
  const char* word;
  std::uint32_t code;
};

// The codes as the VISA layer defines them.
constexpr Word kParity[] = {{"none", 0}, {"odd", 1}, {"even", 2}, {"mark", 3}, {"space", 4}};
constexpr Word kStopBits[] = {{"1", 10}, {"1.5", 15}, {"2", 20}};
// The codes skip 3, so a check needs the table, not a range from 0 to 4.
constexpr Word kFlowControl[] = {{"none", 0}, {"xon-xoff", 1}, {"rts-cts", 2}, {"dtr-dsr", 4}};

// How a code without a word is shown, and read back: "code 1" is stop-bits
// code 1, where "1" is the word for code 10.
constexpr std::string_view kCodePrefix = "code ";

// The match is exact, case included: "None" is no word and no number, so it gives none.
template <std::size_t N>
std::optional<std::uint32_t> codeOf(const Word (&words)[N], const std::string& text) {
  for (const Word& w : words) {
    if (text == w.word) return w.code;
  }
  // The rest goes straight to parseNumber(), past the words: stop bits "code 1" give 1, where "1"
  // gives 10. "code " alone gives none.
  if (text.rfind(kCodePrefix, 0) == 0) return parseNumber(text.substr(kCodePrefix.size()));
  // The number is not checked against the table: parity "7" gives 7, and serialValueProblem() is
  // what objects to it.
  return parseNumber(text);
}

template <std::size_t N>
std::string wordOf(const Word (&words)[N], std::uint32_t code) {
  for (const Word& w : words) {
    if (w.code == code) return w.word;
  }
  return std::string(kCodePrefix) + std::to_string(code);
}

template <std::size_t N>
bool hasCode(const Word (&words)[N], std::uint32_t code) {
  for (const Word& w : words) {
    if (w.code == code) return true;
  }
  return false;
}

}  // namespace

std::optional<std::uint32_t> parityCode(const std::string& text) { return codeOf(kParity, text); }
// "1" and "2" are stop bits; any other number is a code, as 10, 15 and 20.
std::optional<std::uint32_t> stopBitsCode(const std::string& text) { return codeOf(kStopBits, text); }
std::optional<std::uint32_t> flowControlCode(const std::string& text) { return codeOf(kFlowControl, text); }

bool isParityCode(std::uint32_t code) { return hasCode(kParity, code); }
bool isStopBitsCode(std::uint32_t code) { return hasCode(kStopBits, code); }
bool isFlowControlCode(std::uint32_t code) { return hasCode(kFlowControl, code); }

std::string parityWord(std::uint32_t code) { return wordOf(kParity, code); }
std::string stopBitsWord(std::uint32_t code) { return wordOf(kStopBits, code); }
std::string flowControlWord(std::uint32_t code) { return wordOf(kFlowControl, code); }

std::optional<std::string> serialValueProblem(SerialSetting setting, std::uint32_t value) {
  switch (setting) {
    case SerialSetting::BaudRate:
      if (value == 0) return "a baud rate is above 0";
      break;
    case SerialSetting::DataBits:
      if (value < 5 || value > 8) return "data bits are 5 to 8";
      break;
    case SerialSetting::Parity:
      if (!hasCode(kParity, value)) return "parity is 0 to 4 (none, odd, even, mark, space)";
      break;
    case SerialSetting::StopBits:
      // The value is a code here, not a word: 2 is refused, though stopBitsCode() turns the text
      // "2" into 20, which passes.
      if (!hasCode(kStopBits, value)) return "stop bits are 10, 15 or 20 (1, 1.5, 2)";
      break;
    case SerialSetting::FlowControl:
      if (!hasCode(kFlowControl, value)) return "flow control is 0, 1, 2 or 4 (none, xon-xoff, rts-cts, dtr-dsr)";
      break;
  }
  return std::nullopt;
}

}  // namespace admin
