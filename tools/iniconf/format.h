// SPDX-License-Identifier: MIT
// How the tool prints settings and resources: aligned tables.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "admin/views.h"
#include "session.h"

namespace tool {

using admin::Json;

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

// One table's entries: the columns its interface has, and a NOTE column
// that marks the entries entryProblem() finds, when there are any.
Table resourceTable(std::uint32_t table, const std::vector<const Resource*>& entries);
Table aliasOnlyTable(const std::vector<const Resource*>& entries);

}  // namespace tool
