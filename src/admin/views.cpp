// SPDX-License-Identifier: MIT
#include "admin/views.h"

#include "admin/ini_scan.h"
#include "admin/json_text.h"
#include "admin/settings.h"
#include "config/tool_access.h"

namespace admin {

// Turns configuration entries and board flags into the words and JSON that are shown to a user.
// resourceJson describes an entry with its problem, if it has one, and shares addEntryJson with
// the exported document, so a field added there changes both. boardsView gathers the board numbers
// once for its callers, and showJson joins settings, boards and resources into one object.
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

std::optional<std::string> entryProblem(const Resource& entry) {
  const CfgRsrcRecord& r = entry.record;
  if (r.name[0] == '\0') return "an empty name";
  const std::uint32_t type = cfgIsValidRsrcName(r.name);
  if (type == CFG_RSRC_INVALID) return "not a valid resource name";
  // An alias-only entry stands in no table, so a valid name is enough for it. A table entry must
  // also match its table, or the result reads like "GPIB name in the ASRL table".
  if (entry.aliasOnly() || type == entry.table) return std::nullopt;
  return interfaceName(type) + " name in the " + interfaceName(entry.table) + " table";
}

Json resourceJson(const Resource& entry) {
  const CfgRsrcRecord& r = entry.record;
  Json j;
  j["name"] = textJson(r.name);
  j["alias"] = textJson(r.alias);
  // "interface" comes from the name and "table" from where the entry stands. The two can differ,
  // and "problem" then says so.
  j["interface"] = interfaceName(cfgIsValidRsrcName(r.name));
  j["table"] = entry.aliasOnly() ? Json(nullptr) : Json(interfaceName(entry.table));
  j["alias_only"] = entry.aliasOnly();
  if (const auto problem = entryProblem(entry)) j["problem"] = *problem;
  if (!entry.aliasOnly()) addEntryJson(j, entry);
  return j;
}

void addEntryJson(Json& j, const Resource& entry) {
  const CfgRsrcRecord& r = entry.record;
  j["enabled"] = r.enabled;
  // The fields depend on the table, not on the name. A new field must also be accepted by
  // tableEntryOf, which refuses those it does not know.
  if (entry.table != CFG_RSRC_TCPIP) j["static"] = r.isStatic;
  if (entry.table == CFG_RSRC_GPIB_VXI) j["address"] = r.ifaceData.address;
  if (entry.table == CFG_RSRC_ASRL) {
    const CfgAsrlAttrs& a = entry.serial;
    j["serial"] = {{"system_name", textJson(a.systemName)},
                   {"baud_rate", a.baudRate},
                   {"data_bits", a.dataBits},
                   {"parity", a.parity},
                   {"stop_bits", a.stopBits},
                   {"flow_control", a.flowCtrl}};
  }
}

std::vector<std::uint32_t> listedTables(const std::string& which) {
  if (which == "all") return config::tableOrder();
  for (const std::uint32_t type : config::tableOrder()) {
    // The table's name is folded but the given word is not, so the word must already be in folded
    // form, such as "gpib-vxi".
    if (which == folded(interfaceName(type))) return {type};
  }
  throw Error("no such table: " + which + " (all, vxi, gpib, gpib-vxi, asrl, tcpip)", ErrorKind::BadValue);
}

std::vector<Resource> listedResources(const Session& session, const std::vector<std::uint32_t>& tables, bool all) {
  std::vector<Resource> list = session.fullList();
  if (!all) {
    // Reads the first table, so the list of tables must not be empty unless all is set.
    std::erase_if(list, [&](const Resource& r) { return r.aliasOnly() || r.table != tables.front(); });
  }
  return list;
}

Json resourcesJson(const std::vector<Resource>& list) {
  Json out = Json::array();
  for (const Resource& r : list) out.push_back(resourceJson(r));
  return out;
}

BoardsView boardsView(const Session& session) {
  BoardsView view;
  for (std::uint32_t board = 0; board < kShownBoards; ++board) view.shown.push_back(board);
  for (const std::uint32_t board : config::boardsHeld(session.handle())) {
    if (board >= kShownBoards) view.pastDefaults.push_back(board);
  }
  view.shown.insert(view.shown.end(), view.pastDefaults.begin(), view.pastDefaults.end());
  // Runs after the two groups are joined, so cleared boards past the defaults are found too.
  for (const std::uint32_t board : view.shown) {
    if (!session.boardFlag(board)) view.cleared.push_back(board);
  }
  return view;
}

Json showJson(const Session& session) {
  const BoardsView boards = boardsView(session);
  Json out;
  out["path"] = textJson(session.path());
  // This reference is good until the next field is added to out, because an ordered object keeps
  // its fields in a vector that may move. Finish with settings before "boards" is created, and
  // with held before the fields after it.
  Json& settings = out["settings"] = Json::object();
  for (const Setting& s : kSettings) {
    const auto value = session.setting(s.item);
    settings[documentName(s)] = value ? Json(*value) : Json(nullptr);
  }
  // The boards the file holds, as the exported document has them.
  Json& held = out["boards"] = Json::object();
  for (const std::uint32_t board : config::boardsHeld(session.handle())) {
    held[std::to_string(board)] = session.boardFlag(board);
  }
  out["boards_not_flagged"] = boards.cleared;
  // The key is built from the last default board number, so it changes if kShownBoards does.
  out["boards_past_" + std::to_string(kShownBoards - 1)] = boards.pastDefaults;
  out["resources"] = resourcesJson(session.fullList());
  return out;
}

}  // namespace admin
