// SPDX-License-Identifier: MIT
// Moving a configuration between stations: the whole configuration as one
// JSON document ("format": "iniconf/1"), applied back through the public
// functions, and compared item by item.
#pragma once

#include <string>
#include <vector>

#include "format.h"
#include "session.h"

namespace tool {

inline constexpr const char* kTransferFormat = "iniconf/1";

// Every setting the file holds, every board flag it holds, every resource
// with every field, the aliases and the alias-only entries.
Json exportDocument(const Session& session);

// Checks a document whole and applies it: the settings and boards it
// holds are set, the tables and aliases replaced by item 7. Throws
// ToolError naming the field's path ("$.resources[2].name") before anything
// is set when the document is not a valid one.
void importDocument(Session& session, const Json& document);
// Checks a document as importDocument does, changing nothing.
void checkDocument(const Json& document);

// What differs from `a` to `b`, item by item, one line each.
std::vector<std::string> diffDocuments(const Json& a, const Json& b);

}  // namespace tool
