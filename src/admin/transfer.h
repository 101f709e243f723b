// SPDX-License-Identifier: MIT
// Moving a configuration between stations: the whole configuration as one
// JSON document ("format": "iniconf/1"), applied back through the public
// functions, and compared item by item.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admin/session.h"
#include "admin/views.h"

namespace admin {

inline constexpr const char* kTransferFormat = "iniconf/1";

// Every setting the file holds, every board flag it holds, every resource
// with every field, the aliases and the alias-only entries.
Json exportDocument(const Session& session);

// An entry of the list an import writes, with its place in the document;
// no place for an entry of the file that the document leaves as it is.
struct Planned {
  Resource entry;
  std::string path;
};

// What a document asks for, checked. A part it does not hold is left as
// the file has it.
struct ImportPlan {
  std::vector<std::pair<std::int32_t, std::uint32_t>> settings;
  std::vector<std::pair<std::uint32_t, bool>> boards;
  std::optional<std::vector<Planned>> tables;     // "resources"
  std::optional<std::vector<Planned>> aliasOnly;  // "alias_only"
};

// Checks a document whole, changing nothing. Throws Error naming the
// field's path ("$.resources[2].name") when it is not a valid one.
ImportPlan checkDocument(const Json& document);
// Applies a document that checkDocument passed: the settings and boards it
// holds are set, the tables and aliases replaced by item 7. Throws
// Error before anything is set when its entries and those of the file
// that it leaves as they are would repeat a name or an alias.
void importDocument(Session& session, const ImportPlan& plan);

// Applies the plan as importDocument() does, and returns what it changed
// in meaning, one line each (diffDocuments of the documents before and
// after, as the library holds them); none when it changed nothing.
std::vector<std::string> importChanges(Session& session, const ImportPlan& plan);

// The document that export gives for a file that holds what a checked
// document holds, every field it leaves out at its default: two documents
// that mean the same are the same.
Json exportedForm(const ImportPlan& plan);

// What a file means, as export gives it, for a comparison: an exported
// document (a file whose text is a JSON object) or a configuration file.
// Throws Error (Document) naming the file when it is neither: a document
// that import would refuse, or text with no section and lines that are no
// INI entry.
Json comparedDocument(const Session& session);

// What differs from `a` to `b`, item by item, one line each.
std::vector<std::string> diffDocuments(const Json& a, const Json& b);

}  // namespace admin
