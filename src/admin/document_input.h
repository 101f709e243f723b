// SPDX-License-Identifier: MIT
// Reading a configuration document for import: from a file or stdin, no
// larger than a configuration document can sensibly be, and parsed so that
// no key of an object is given twice.
#pragma once

#include <cstddef>
#include <string>

#include "admin/views.h"

namespace admin {

// The most bytes a document may have: far above what a configuration
// needs, and a bound for input that has no end, such as a device.
inline constexpr std::size_t kDocumentLimit = std::size_t{64} << 20;

// The document that `source` names ("-" for stdin). Throws Error when
// it cannot be read, is larger than kDocumentLimit, is not JSON, or gives
// one key of an object twice (naming its path, "$.settings.srq_poll_time").
Json readDocument(const std::string& source);

// The same for a text already read.
Json parseDocument(const std::string& text, const std::string& source);

}  // namespace admin
