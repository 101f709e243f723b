// SPDX-License-Identifier: MIT
// Reading an unsigned value with a preset that survives an absent key.
#pragma once

#include <cstdint>
#include <string_view>

#include "inistore/document.h"

namespace config {

// *value is the preset: it is replaced only when the key holds a number.
// Returns whether it did: false for an absent key or one that holds
// anything else.
bool cfgReadUnsigned(const inistore::Document* doc, std::string_view section, std::string_view key,
                     std::uint32_t* value);

}  // namespace config
