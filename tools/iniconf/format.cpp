// SPDX-License-Identifier: MIT
#include "format.h"

#include <algorithm>
#include <ostream>

#include "admin/serial_words.h"

namespace tool {

using admin::entryProblem;
using admin::flowControlWord;
using admin::interfaceName;
using admin::parityWord;
using admin::stopBitsWord;

namespace {

std::string yesNo(std::uint32_t value) { return value != 0 ? "yes" : "no"; }

}  // namespace

// Row 0 holds the column names. The first pass finds each column's width and the second pads to
// it, so nothing is written until every row has been measured.
void Table::print(std::ostream& out, const std::string& indent, bool header) const {
  // An empty cell prints as "-", so that a row keeps its column count when split on spaces. The
  // placeholder is static because the lambda returns a reference to it.
  const auto cell = [](const std::string& text) -> const std::string& {
    static const std::string kEmpty = "-";
    return text.empty() ? kEmpty : text;
  };
  std::vector<std::size_t> widths;
  // The name row is measured even when it is not printed, so columns line up the same either way.
  // Widths count bytes.
  for (const auto& row : rows_) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], cell(row[c]).size());
  }
  for (std::size_t r = header ? 0 : 1; r < rows_.size(); ++r) {
    const auto& row = rows_[r];
    std::string line = indent;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += cell(row[c]);
      // The last cell gets no padding, so it adds no trailing spaces. In a column 5 wide, "-" is
      // followed by 5 - 1 + 2 = 6 spaces.
      if (c + 1 < row.size()) line += std::string(widths[c] - cell(row[c]).size() + 2, ' ');
    }
    out << line << '\n';
  }
}

Table resourceTable(std::uint32_t table, const std::vector<const Resource*>& entries) {
  const bool anyProblem =
      std::any_of(entries.begin(), entries.end(), [](const Resource* e) { return entryProblem(*e).has_value(); });
  std::vector<std::string> header = {"NAME", "ALIAS", "ENABLED"};
  // The row loop below repeats these conditions in the same order; a column added to one must be
  // added to the other, or cells land under the wrong name.
  if (table != CFG_RSRC_TCPIP) header.push_back("STATIC");
  if (table == CFG_RSRC_GPIB_VXI) header.push_back("ADDRESS");
  if (table == CFG_RSRC_ASRL) {
    for (const char* column : {"SYSTEM NAME", "BAUD", "DATA BITS", "PARITY", "STOP BITS", "FLOW CONTROL"}) {
      header.push_back(column);
    }
  }
  if (anyProblem) header.push_back("NOTE");
  Table out(header);
  for (const Resource* e : entries) {
    const CfgRsrcRecord& r = e->record;
    std::vector<std::string> row = {r.name, r.alias, yesNo(r.enabled)};
    if (table != CFG_RSRC_TCPIP) row.push_back(yesNo(r.isStatic));
    if (table == CFG_RSRC_GPIB_VXI) row.push_back(std::to_string(r.ifaceData.address));
    if (table == CFG_RSRC_ASRL) {
      const CfgAsrlAttrs& a = e->serial;
      for (const std::string& cell : {std::string(a.systemName), std::to_string(a.baudRate), std::to_string(a.dataBits),
                                      parityWord(a.parity), stopBitsWord(a.stopBits), flowControlWord(a.flowCtrl)}) {
        row.push_back(cell);
      }
    }
    // Entries without a problem still need a cell here, which prints as "-".
    if (anyProblem) row.push_back(entryProblem(*e).value_or(""));
    out.add(std::move(row));
  }
  return out;
}

Table aliasOnlyTable(const std::vector<const Resource*>& entries) {
  Table table({"NAME", "ALIAS", "INTERFACE"});
  for (const Resource* e : entries) {
    table.add({e->record.name, e->record.alias, interfaceName(cfgIsValidRsrcName(e->record.name))});
  }
  return table;
}

}  // namespace tool
