#include "commands.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "alias_rules.h"
#include "config/tool_access.h"
#include "format.h"
#include "iniconf.h"
#include "serial_words.h"
#include "session.h"
#include "settings.h"
#include "transfer.h"

namespace tool {
namespace {

constexpr std::uint32_t kShownBoards = config::kDefaultBoardCount;  // the boards the defaults list
constexpr std::size_t kMaxText = CFG_TEXT_SIZE - 1;

// Resource names and aliases match regardless of case, as VISA names do.
bool sameText(const char* a, const std::string& b) {
  return std::equal(b.begin(), b.end(), a, a + std::strlen(a), [](char x, char y) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

void copyText(char (&field)[CFG_TEXT_SIZE], const std::string& text, const char* what) {
  if (text.size() > kMaxText) throw ToolError(std::string(what) + " is longer than 127 characters: " + text);
  std::memcpy(field, text.c_str(), text.size() + 1);
}

void checkAlias(const std::string& alias) {
  if (const auto problem = aliasProblem(alias)) throw ToolError(*problem + ": '" + alias + "'", 2);
}

// The serial settings of the options on top of `attrs`.
void applySerial(const SerialOptions& o, CfgAsrlAttrs& attrs) {
  const auto code = [](const std::optional<std::string>& text, auto parse, const char* what, const char* words) {
    const auto value = parse(*text);
    if (!value) throw ToolError(std::string(what) + " is " + words + " or a code: " + *text, 2);
    return *value;
  };
  if (o.systemName) copyText(attrs.systemName, *o.systemName, "the system name");
  if (o.baud) attrs.baudRate = *o.baud;
  if (o.dataBits) attrs.dataBits = *o.dataBits;
  if (o.parity) attrs.parity = code(o.parity, parityCode, "--parity", "none, odd, even, mark, space");
  if (o.stopBits) attrs.stopBits = code(o.stopBits, stopBitsCode, "--stop-bits", "1, 1.5, 2");
  if (o.flowControl) {
    attrs.flowCtrl = code(o.flowControl, flowControlCode, "--flow-control", "none, xon-xoff, rts-cts, dtr-dsr");
  }
}

// The record a name or, failing that, an alias names: its index, or none.
std::optional<std::size_t> findResource(const std::vector<CfgRsrcRecord>& records, const std::string& nameOrAlias,
                                        bool withAliasOnly) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    if ((withAliasOnly || records[i].aliasOnly == 0) && sameText(records[i].name, nameOrAlias)) return i;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if ((withAliasOnly || records[i].aliasOnly == 0) && records[i].alias[0] != '\0' &&
        sameText(records[i].alias, nameOrAlias)) {
      return i;
    }
  }
  return std::nullopt;
}

const Setting& settingNamed(const std::string& name) {
  const Setting* s = findSetting(name);
  if (s == nullptr) throw ToolError("no such setting: " + name + " (iniconf get --list names them)", 2);
  return *s;
}

std::uint32_t numberOf(const std::string& text, const char* what) {
  const auto n = parseNumber(text);
  if (!n) throw ToolError(std::string(what) + " is not an unsigned 32-bit number: " + text, 2);
  return *n;
}

std::string tableTitle(std::uint32_t type) {
  return type == CFG_RSRC_ASRL ? "ASRL (serial) resources" : interfaceName(type) + " resources";
}

void printResources(const std::vector<CfgRsrcRecord>& records, bool withAliasOnly, bool header) {
  std::map<std::uint32_t, std::vector<const CfgRsrcRecord*>> byType;
  std::vector<const CfgRsrcRecord*> aliasOnly;
  for (const CfgRsrcRecord& r : records) {
    if (r.aliasOnly != 0) {
      aliasOnly.push_back(&r);
    } else {
      byType[cfgIsValidRsrcName(r.name)].push_back(&r);
    }
  }
  bool any = false;
  for (const std::uint32_t type : config::tableOrder()) {
    if (byType[type].empty()) continue;
    // Without headers only the rows are printed, for tools that read them.
    if (header) std::cout << '\n' << tableTitle(type) << '\n';
    resourceTable(type, byType[type]).print(std::cout, "  ", header);
    any = true;
  }
  if (withAliasOnly && !aliasOnly.empty()) {
    if (header) std::cout << "\nAlias-only entries\n";
    aliasOnlyTable(aliasOnly).print(std::cout, "  ", header);
    any = true;
  }
  if (!any && header) std::cout << "\nNo resources.\n";
}

Json resourcesJson(const std::vector<CfgRsrcRecord>& records) {
  Json list = Json::array();
  for (const CfgRsrcRecord& r : records) list.push_back(resourceJson(r));
  return list;
}

std::int32_t listItem(const std::string& which) {
  static const std::map<std::string, std::int32_t> kItems = {{"all", CFG_ITEM_RESOURCES},
                                                             {"gpib", CFG_ITEM_GPIB_RESOURCES},
                                                             {"gpib-vxi", CFG_ITEM_GPIB_VXI_RESOURCES},
                                                             {"asrl", CFG_ITEM_ASRL_RESOURCES},
                                                             {"tcpip", CFG_ITEM_TCPIP_RESOURCES}};
  const auto it = kItems.find(which);
  if (it == kItems.end()) throw ToolError("no such table: " + which + " (all, gpib, gpib-vxi, asrl, tcpip)", 2);
  return it->second;
}

}  // namespace

int runPath(const Globals& globals) {
  if (globals.file) {
    std::cout << *globals.file << "\n  (from --file)\n";
    return 0;
  }
  const ConfigLocation location = machineLocation();
  std::cout << location.path << "\n  (from the " << location.source << ")\n";
  return 0;
}

int runShow(const Globals& globals, const Output& output) {
  const Session session(globals, Access::Read);
  std::vector<std::uint32_t> clearedBoards;
  for (std::uint32_t board = 0; board < kShownBoards; ++board) {
    if (!session.boardFlag(board)) clearedBoards.push_back(board);
  }
  const std::vector<CfgRsrcRecord> records = session.resources(CFG_ITEM_RESOURCES);
  if (output.json) {
    Json out;
    out["path"] = session.path();
    Json& settings = out["settings"] = Json::object();
    for (const Setting& s : kSettings) {
      const auto value = session.setting(s.item);
      settings[s.name] = value ? Json(*value) : Json(nullptr);
    }
    out["boards_not_flagged"] = clearedBoards;
    out["resources"] = resourcesJson(records);
    std::cout << out.dump(2) << '\n';
    return 0;
  }
  std::cout << "Configuration " << session.path() << "\n\nSettings\n";
  Table settings({"SETTING", "VALUE"});
  for (const Setting& s : kSettings) {
    const auto value = session.setting(s.item);
    settings.add({s.name, value ? std::to_string(*value) : "(not set)"});
  }
  settings.print(std::cout, "  ", !output.noHeader);
  std::cout << "\nGPIB boards 0-" << kShownBoards - 1 << ": ";
  if (clearedBoards.empty()) {
    std::cout << "all flagged\n";
  } else {
    std::cout << "all flagged but";
    for (std::uint32_t board : clearedBoards) std::cout << ' ' << board;
    std::cout << '\n';
  }
  printResources(records, true, !output.noHeader);
  return 0;
}

int runGetList() {
  Table table({"SETTING", "ITEM", "MEANING"});
  for (const Setting& s : kSettings) table.add({s.name, std::to_string(s.item), s.meaning});
  table.print(std::cout, "");
  return 0;
}

int runGet(const Globals& globals, const std::string& name) {
  const Setting& setting = settingNamed(name);
  const Session session(globals, Access::Read);
  const auto value = session.setting(setting.item);
  std::cout << (value ? std::to_string(*value) : "(not set)") << '\n';
  return 0;
}

int runSet(const Globals& globals, const std::string& name, const std::string& text) {
  const Setting& setting = settingNamed(name);
  const std::uint32_t value = numberOf(text, "the value");
  Session session(globals, Access::Write);
  session.setSetting(setting.item, value);
  session.save();
  return 0;
}

int runBoard(const Globals& globals, const std::string& boardText, const std::optional<std::string>& state) {
  const std::uint32_t board = numberOf(boardText, "the board number");
  if (board > 0xFFFFu) throw ToolError("the board number must be below 65536: " + boardText, 2);
  if (state && *state != "on" && *state != "off") throw ToolError("the board state is on or off: " + *state, 2);
  Session session(globals, state ? Access::Write : Access::Read);
  if (!state) {
    std::cout << (session.boardFlag(board) ? "on" : "off") << '\n';
    return 0;
  }
  session.setBoardFlag(board, *state == "on");
  session.save();
  return 0;
}

int runList(const Globals& globals, const std::string& which, const Output& output) {
  const std::int32_t item = listItem(which);
  const Session session(globals, Access::Read);
  const std::vector<CfgRsrcRecord> records = session.resources(item);
  if (output.json) {
    std::cout << resourcesJson(records).dump(2) << '\n';
  } else {
    printResources(records, item == CFG_ITEM_RESOURCES, !output.noHeader);
  }
  return 0;
}

int runListNames(const Globals& globals, const std::string& which, bool aliases) {
  const std::int32_t item = listItem(which);
  const Session session(globals, Access::Read);
  for (const CfgRsrcRecord& record : session.resources(item)) {
    const char* text = aliases ? record.alias : record.name;
    if (text[0] != '\0') std::cout << text << '\n';
  }
  return 0;
}

int runAdd(const Globals& globals, const AddOptions& o) {
  const std::uint32_t type = cfgIsValidRsrcName(o.name.c_str());
  if (type == CFG_RSRC_INVALID) throw ToolError("not a valid resource name: " + o.name);
  const std::vector<std::uint32_t> tables = config::tableOrder();
  const bool hasTable = std::find(tables.begin(), tables.end(), type) != tables.end();
  if (!hasTable && o.alias.empty()) {
    throw ToolError(o.name + " (" + interfaceName(type) + ") has no resource table; it can be kept with an --alias");
  }
  if (o.serial.any() && type != CFG_RSRC_ASRL) throw ToolError("serial settings apply to ASRL resources only", 2);
  checkAlias(o.alias);
  if (o.address && type != CFG_RSRC_GPIB_VXI) throw ToolError("--address applies to GPIB-VXI resources only", 2);

  CfgRsrcRecord record{};
  copyText(record.name, o.name, "the name");
  copyText(record.alias, o.alias, "the alias");
  record.enabled = o.disabled ? 0 : 1;
  record.isStatic = o.isStatic ? 1 : 0;
  CfgAsrlAttrs serial{};
  if (type == CFG_RSRC_ASRL) {
    serial.baudRate = 9600;
    serial.dataBits = 8;
    serial.stopBits = 10;
    applySerial(o.serial, serial);
    record.ifaceData.asrlAttrs = &serial;
  }
  if (type == CFG_RSRC_GPIB_VXI) record.ifaceData.address = o.address.value_or(0);

  // The check that the name and the alias are free and the add are made
  // under one lock, so that two programs cannot both find them free.
  Session session(globals, Access::Rewrite);
  if (!o.force) {
    for (const CfgRsrcRecord& r : session.resources(CFG_ITEM_RESOURCES)) {
      if (hasTable && r.aliasOnly == 0 && sameText(r.name, o.name)) {
        throw ToolError(o.name + " is already in the " + interfaceName(type) + " table (--force adds it again)");
      }
      if (!o.alias.empty() && sameText(r.alias, o.alias)) {
        throw ToolError("the alias " + o.alias + " is already used by " + r.name + " (--force uses it again)");
      }
    }
  }
  session.addResource(record);
  session.save();
  return 0;
}

int runRemove(const Globals& globals, const std::string& nameOrAlias) {
  Session session(globals, Access::Rewrite);
  std::vector<CfgRsrcRecord> records = session.resources(CFG_ITEM_RESOURCES);
  // An alias stands for the resource it names.
  const auto found = findResource(records, nameOrAlias, true);
  if (!found) throw ToolError("no such resource or alias: " + nameOrAlias);
  const std::string name = records[*found].name;
  const auto kept =
      std::remove_if(records.begin(), records.end(), [&](const CfgRsrcRecord& r) { return sameText(r.name, name); });
  records.erase(kept, records.end());
  session.replaceResources(std::move(records));
  session.save();
  return 0;
}

int runAlias(const Globals& globals, const std::string& name, const std::string& alias, bool force) {
  if (alias.empty()) throw ToolError("the alias is empty", 2);
  checkAlias(alias);
  CfgRsrcRecord probe{};
  copyText(probe.alias, alias, "the alias");
  copyText(probe.name, name, "the name");
  if (cfgIsValidRsrcName(name.c_str()) == CFG_RSRC_INVALID) throw ToolError("not a valid resource name: " + name);
  Session session(globals, Access::Rewrite);
  std::vector<CfgRsrcRecord> records = session.resources(CFG_ITEM_RESOURCES);
  bool named = false;
  for (const CfgRsrcRecord& r : records) {
    if (!force && sameText(r.alias, alias) && !sameText(r.name, name)) {
      throw ToolError("the alias " + alias + " is already used by " + r.name + " (--force moves it here)");
    }
  }
  // --force moves the alias: whoever else holds it loses it, and an entry
  // that was only that alias goes.
  std::vector<CfgRsrcRecord> moved;
  for (CfgRsrcRecord& r : records) {
    if (!sameText(r.name, name) && r.alias[0] != '\0' && sameText(r.alias, alias)) {
      if (r.aliasOnly != 0) continue;
      r.alias[0] = '\0';
    }
    moved.push_back(r);
  }
  records.swap(moved);
  for (CfgRsrcRecord& r : records) {
    if (!sameText(r.name, name)) continue;
    std::memcpy(r.alias, probe.alias, sizeof r.alias);
    named = true;
  }
  if (!named) {
    probe.enabled = 1;
    probe.aliasOnly = 1;  // a resource known only by its alias
    records.push_back(probe);
  }
  session.replaceResources(std::move(records));
  session.save();
  return 0;
}

int runUnalias(const Globals& globals, const std::string& alias) {
  Session session(globals, Access::Rewrite);
  std::vector<CfgRsrcRecord> records = session.resources(CFG_ITEM_RESOURCES);
  bool found = false;
  std::vector<CfgRsrcRecord> kept;
  for (CfgRsrcRecord& r : records) {
    if (r.alias[0] != '\0' && sameText(r.alias, alias)) {
      found = true;
      if (r.aliasOnly != 0) continue;  // nothing left of it without the alias
      r.alias[0] = '\0';
    }
    kept.push_back(r);
  }
  if (!found) throw ToolError("no such alias: " + alias);
  session.replaceResources(std::move(kept));
  session.save();
  return 0;
}

int runResolve(const Globals& globals, const std::string& alias) {
  const Session session(globals, Access::Read);
  for (const CfgRsrcRecord& r : session.resources(CFG_ITEM_RESOURCES)) {
    if (r.alias[0] != '\0' && sameText(r.alias, alias)) {
      std::cout << r.name << '\n';
      return 0;
    }
  }
  std::cerr << "iniconf: no resource has the alias " << alias << '\n';
  return 1;
}

int runEdit(const Globals& globals, const EditOptions& o) {
  Session session(globals, Access::Rewrite);
  std::vector<CfgRsrcRecord> records = session.resources(CFG_ITEM_RESOURCES);
  const auto found = findResource(records, o.name, false);
  if (!found) throw ToolError("no such resource or alias: " + o.name);
  CfgRsrcRecord& r = records[*found];
  const std::uint32_t type = cfgIsValidRsrcName(r.name);
  if (o.serial.any() && type != CFG_RSRC_ASRL) throw ToolError("serial settings apply to ASRL resources only", 2);
  if (o.address && type != CFG_RSRC_GPIB_VXI) throw ToolError("--address applies to GPIB-VXI resources only", 2);
  if (o.isStatic && type == CFG_RSRC_TCPIP) throw ToolError("TCPIP resources have no static flag", 2);
  if (o.enabled) r.enabled = *o.enabled ? 1 : 0;
  if (o.isStatic) r.isStatic = *o.isStatic ? 1 : 0;
  if (o.address) r.ifaceData.address = *o.address;
  // Every serial record points at the library's blocks, which the next read
  // reuses: each keeps a copy of its own until the list is written.
  std::vector<CfgAsrlAttrs> blocks(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].aliasOnly == 0 && cfgIsValidRsrcName(records[i].name) == CFG_RSRC_ASRL &&
        records[i].ifaceData.asrlAttrs != nullptr) {
      blocks[i] = *records[i].ifaceData.asrlAttrs;
      records[i].ifaceData.asrlAttrs = &blocks[i];
    }
  }
  if (type == CFG_RSRC_ASRL) applySerial(o.serial, blocks[*found]);
  session.replaceResources(std::move(records));
  session.save();
  return 0;
}

int runExport(const Globals& globals) {
  const Session session(globals, Access::Read);
  std::cout << exportDocument(session).dump(2) << '\n';
  return 0;
}

namespace {

Json readDocument(const std::string& source) {
  std::string text;
  if (source == "-") {
    std::ostringstream in;
    in << std::cin.rdbuf();
    text = in.str();
  } else {
    std::ifstream in(source, std::ios::binary);
    if (!in) throw ToolError("cannot read " + source);
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw ToolError("not a configuration document: " + source + ": " + e.what());
  }
}

}  // namespace

int runImport(const Globals& globals, const std::string& source, bool dryRun) {
  const Json document = readDocument(source);
  checkDocument(document);
  // A dry run writes nothing, so it takes no lock: a slow reader of its
  // output holds up no one's save.
  Session session(globals, dryRun ? Access::Write : Access::Rewrite);
  const Json before = exportDocument(session);
  importDocument(session, document);
  if (dryRun) {
    // What the import would change, read back as the library holds it.
    const std::vector<std::string> changes = diffDocuments(before, exportDocument(session));
    for (const std::string& line : changes) std::cout << line << '\n';
    if (changes.empty()) std::cout << "no changes\n";
    return 0;  // the session is released without saving
  }
  session.save();
  return 0;
}

int runDiff(const std::string& a, const std::string& b) {
  Globals first;
  first.file = a;
  Globals second;
  second.file = b;
  const Json x = exportDocument(Session(first, Access::Read));
  const Json y = exportDocument(Session(second, Access::Read));
  const std::vector<std::string> changes = diffDocuments(x, y);
  for (const std::string& line : changes) std::cout << line << '\n';
  return changes.empty() ? 0 : 1;
}

int runCheck(const std::vector<std::string>& given) {
  // "-" reads the names from stdin, one a line, CRLF line ends too.
  std::vector<std::string> names;
  for (const std::string& name : given) {
    if (name != "-") {
      names.push_back(name);
      continue;
    }
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) names.push_back(line);
    }
  }
  int status = 0;
  for (const std::string& name : names) {
    const std::uint32_t type = cfgIsValidRsrcName(name.c_str());
    std::cout << name << ": " << interfaceName(type) << '\n';
    if (type == CFG_RSRC_INVALID) status = 1;
  }
  return status;
}

}  // namespace tool
