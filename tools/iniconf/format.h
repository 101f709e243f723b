// How the tool shows settings and resources: aligned tables and JSON.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "iniconf.h"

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

// One table of resources of one kind: the columns that kind has.
Table resourceTable(std::uint32_t type, const std::vector<const CfgRsrcRecord*>& records);
Table aliasOnlyTable(const std::vector<const CfgRsrcRecord*>& records);

// A resource as `show --json` and `list --json` give it.
Json resourceJson(const CfgRsrcRecord& record);
// Adds the fields of a resource's table entry to `j`, as both the listing
// and the exported document hold them: enabled, static and address where
// its kind has them, and the serial settings.
void addEntryJson(Json& j, const CfgRsrcRecord& record, std::uint32_t type);

}  // namespace tool
