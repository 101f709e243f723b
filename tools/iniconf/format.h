// SPDX-License-Identifier: MIT
// How the tool shows settings and resources: aligned tables and JSON.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "iniconf.h"
#include "session.h"

namespace tool {

using Json = nlohmann::ordered_json;

// The interface's name for a type code ("GPIB", "VXI memory access", ...).
std::string interfaceName(std::uint32_t type);

// Columns padded to their widest cell, two blanks apart.
class Table {
 public:
  explicit Table(std::vector<std::string> header) : rows_{std::move(header)} {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  // Empty cells print as "-", so that every row has all its columns for
  // tools such as awk; `header` false leaves out the row of column names.
  void print(std::ostream& out, const std::string& indent = "  ", bool header = true) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

// What is wrong with an entry where it stands: an empty or invalid name, or,
// for a table entry, the name of another interface than its table's. None
// for an entry as it should be.
std::optional<std::string> entryProblem(const Resource& entry);

// One table's entries: the columns its interface has, and a NOTE column
// that marks the entries entryProblem() finds, when there are any.
Table resourceTable(std::uint32_t table, const std::vector<const Resource*>& entries);
Table aliasOnlyTable(const std::vector<const Resource*>& entries);

// An entry as `show --json` and `list --json` give it.
Json resourceJson(const Resource& entry);
// Adds the fields of a table entry to `j`, as both the listing and the
// exported document hold them: enabled, static and address where its table
// has them, and the serial settings.
void addEntryJson(Json& j, const Resource& entry);

}  // namespace tool
