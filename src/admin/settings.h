// SPDX-License-Identifier: MIT
// The scalar settings by their readable names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace admin {

struct Setting {
  const char* name;
  std::int32_t item;
  const char* meaning;
};

extern const Setting kSettings[13];

// A setting's name in the JSON views and documents (show --json, export,
// import): its name with '_' for '-', "srq_poll_time".
std::string documentName(const Setting& s);

// A setting by name or by item number; none when it names no scalar item.
const Setting* findSetting(std::string_view nameOrNumber);

// A decimal (or 0x-prefixed hexadecimal) unsigned 32-bit number.
std::optional<std::uint32_t> parseNumber(std::string_view text);

}  // namespace admin
