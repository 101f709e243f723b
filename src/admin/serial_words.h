// SPDX-License-Identifier: MIT
// Serial settings in words as well as in the library's codes: parity,
// stop bits and flow control.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace admin {

// The code a word, a number or "code N" names; none for anything else.
std::optional<std::uint32_t> parityCode(const std::string& text);
std::optional<std::uint32_t> stopBitsCode(const std::string& text);
std::optional<std::uint32_t> flowControlCode(const std::string& text);

// Whether a code is one that a word names.
bool isParityCode(std::uint32_t code);
bool isStopBitsCode(std::uint32_t code);
bool isFlowControlCode(std::uint32_t code);

// The word for a code; "code N" for a code N without one, so that a raw
// code never reads as a word ("code 1" of stop bits is not "1", code 10).
std::string parityWord(std::uint32_t code);
std::string stopBitsWord(std::uint32_t code);
std::string flowControlWord(std::uint32_t code);

// The numeric serial settings of a resource.
enum class SerialSetting { BaudRate, DataBits, Parity, StopBits, FlowControl };
// What the setting's values mean to the VISA layer, in words, when `value`
// is none of them; none when it is one.
std::optional<std::string> serialValueProblem(SerialSetting setting, std::uint32_t value);

}  // namespace admin
