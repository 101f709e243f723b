// SPDX-License-Identifier: MIT
// Text in the tool's JSON. A name, an alias or a system name is a string
// when its bytes are UTF-8; otherwise (Windows programs on an ANSI code page
// write such bytes) it is the object {"latin1": "..."}, whose string has one
// character for each byte, the one of the same number (U+0000 to U+00FF),
// so that JSON can carry it and nothing is lost.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "admin/views.h"

namespace admin {

inline constexpr const char* kLatin1Field = "latin1";

// The column of the first byte that does not belong to UTF-8 as JSON
// carries it (no overlong form, no surrogate, nothing past U+10FFFF), from
// 1; 0 when there is none.
std::size_t firstNonUtf8(std::string_view bytes);
// Whether the bytes are all UTF-8 as above.
bool isUtf8(std::string_view bytes);

// The field that carries the bytes.
Json textJson(std::string_view bytes);

// The bytes a field carries; none when it is neither a string nor the
// object above, or when the object's string has a character past U+00FF.
std::optional<std::string> bytesOf(const Json& field);

}  // namespace admin
