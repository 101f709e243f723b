#include "format.h"

#include <algorithm>
#include <ostream>

#include "serial_words.h"

namespace tool {
namespace {

std::string yesNo(std::uint32_t value) { return value != 0 ? "yes" : "no"; }

}  // namespace

std::string interfaceName(std::uint32_t type) {
  switch (type) {
    case CFG_RSRC_VXI:
      return "VXI";
    case CFG_RSRC_GPIB:
      return "GPIB";
    case CFG_RSRC_ASRL:
      return "ASRL";
    case CFG_RSRC_GPIB_VXI:
      return "GPIB-VXI";
    case CFG_RSRC_VXI_MEMACC:
      return "VXI memory access";
    case CFG_RSRC_GPIB_VXI_MEMACC:
      return "GPIB-VXI memory access";
    case CFG_RSRC_TCPIP:
      return "TCPIP";
    case CFG_RSRC_OTHER:
      return "other";
    default:
      return "invalid";
  }
}

void Table::print(std::ostream& out, const std::string& indent, bool header) const {
  const auto cell = [](const std::string& text) -> const std::string& {
    static const std::string kEmpty = "-";
    return text.empty() ? kEmpty : text;
  };
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], cell(row[c]).size());
  }
  for (std::size_t r = header ? 0 : 1; r < rows_.size(); ++r) {
    const auto& row = rows_[r];
    std::string line = indent;
    for (std::size_t c = 0; c < row.size(); ++c) {
      line += cell(row[c]);
      if (c + 1 < row.size()) line += std::string(widths[c] - cell(row[c]).size() + 2, ' ');
    }
    out << line << '\n';
  }
}

Table resourceTable(std::uint32_t type, const std::vector<const CfgRsrcRecord*>& records) {
  std::vector<std::string> header = {"NAME", "ALIAS", "ENABLED"};
  if (type != CFG_RSRC_TCPIP) header.push_back("STATIC");
  if (type == CFG_RSRC_GPIB_VXI) header.push_back("ADDRESS");
  if (type == CFG_RSRC_ASRL) {
    for (const char* column : {"SYSTEM NAME", "BAUD", "DATA BITS", "PARITY", "STOP BITS", "FLOW CONTROL"}) {
      header.push_back(column);
    }
  }
  Table table(header);
  for (const CfgRsrcRecord* r : records) {
    std::vector<std::string> row = {r->name, r->alias, yesNo(r->enabled)};
    if (type != CFG_RSRC_TCPIP) row.push_back(yesNo(r->isStatic));
    if (type == CFG_RSRC_GPIB_VXI) row.push_back(std::to_string(r->ifaceData.address));
    if (type == CFG_RSRC_ASRL && r->ifaceData.asrlAttrs != nullptr) {
      const CfgAsrlAttrs& a = *r->ifaceData.asrlAttrs;
      for (const std::string& cell : {std::string(a.systemName), std::to_string(a.baudRate), std::to_string(a.dataBits),
                                      parityWord(a.parity), stopBitsWord(a.stopBits), flowControlWord(a.flowCtrl)}) {
        row.push_back(cell);
      }
    }
    table.add(std::move(row));
  }
  return table;
}

Table aliasOnlyTable(const std::vector<const CfgRsrcRecord*>& records) {
  Table table({"NAME", "ALIAS", "INTERFACE"});
  for (const CfgRsrcRecord* r : records) table.add({r->name, r->alias, interfaceName(cfgIsValidRsrcName(r->name))});
  return table;
}

Json resourceJson(const CfgRsrcRecord& r) {
  const std::uint32_t type = cfgIsValidRsrcName(r.name);
  Json j;
  j["name"] = r.name;
  j["alias"] = r.alias;
  j["interface"] = interfaceName(type);
  j["alias_only"] = r.aliasOnly != 0;
  if (r.aliasOnly == 0) addEntryJson(j, r, type);
  return j;
}

void addEntryJson(Json& j, const CfgRsrcRecord& r, std::uint32_t type) {
  j["enabled"] = r.enabled;
  if (type != CFG_RSRC_TCPIP) j["static"] = r.isStatic;
  if (type == CFG_RSRC_GPIB_VXI) j["address"] = r.ifaceData.address;
  if (type == CFG_RSRC_ASRL && r.ifaceData.asrlAttrs != nullptr) {
    const CfgAsrlAttrs& a = *r.ifaceData.asrlAttrs;
    j["serial"] = {{"system_name", a.systemName}, {"baud_rate", a.baudRate}, {"data_bits", a.dataBits},
                   {"parity", a.parity},          {"stop_bits", a.stopBits}, {"flow_control", a.flowCtrl}};
  }
}

}  // namespace tool
