// SPDX-License-Identifier: MIT
// Resource name classification: which interface a VISA resource name lives
// on, or 0 when its syntax is not one the configuration can file.
#pragma once

#include <cstdint>
#include <string_view>

namespace rsrcname {

// One of the interface type codes (CFG_RSRC_*). Only the first 255 bytes of
// `name` are looked at.
std::uint32_t classify(std::string_view name);

// The same for a name that holds no NUL and at most 255 bytes (a record's
// field up to its end, say), found sooner for the usual forms.
std::uint32_t classifyText(std::string_view name);

}  // namespace rsrcname
