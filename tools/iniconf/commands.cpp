// SPDX-License-Identifier: MIT
#include "commands.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "alias_rules.h"
#include "config/tool_access.h"
#include "document_input.h"
#include "format.h"
#include "ini_scan.h"
#include "iniconf.h"
#include "json_text.h"
#include "serial_words.h"
#include "session.h"
#include "settings.h"
#include "transfer.h"

namespace tool {
namespace {

constexpr std::uint32_t kShownBoards = config::kDefaultBoardCount;  // the boards the defaults list
constexpr std::size_t kMaxText = CFG_TEXT_SIZE - 1;

void copyText(char (&field)[CFG_TEXT_SIZE], const std::string& text, const char* what) {
  if (text.size() > kMaxText) throw ToolError(std::string(what) + " is longer than 127 characters: " + text);
  std::memcpy(field, text.c_str(), text.size() + 1);
}

void checkAlias(const std::string& alias) {
  if (const auto problem = aliasProblem(alias)) throw ToolError(*problem + ": '" + alias + "'", 2);
}

// A serial setting as given: a word or a number, a number that no word
// names only with --force.
std::uint32_t serialValue(const std::string& text, std::optional<std::uint32_t> (*parse)(const std::string&),
                          bool (*known)(std::uint32_t), bool force, const char* option, const char* words) {
  const auto value = parse(text);
  if (!value || (!force && !known(*value))) {
    throw ToolError(
        std::string(option) + " is " + words + (value ? " (--force stores another number)" : "") + ": " + text, 2);
  }
  return *value;
}

// The serial settings of the options on top of `attrs`.
void applySerial(const SerialOptions& o, CfgAsrlAttrs& attrs, bool force) {
  if (o.systemName) copyText(attrs.systemName, *o.systemName, "the system name");
  if (o.baud) {
    if (*o.baud == 0 && !force) throw ToolError("--baud is a rate above 0 (--force stores another number): 0", 2);
    attrs.baudRate = *o.baud;
  }
  if (o.dataBits) {
    if ((*o.dataBits < 5 || *o.dataBits > 8) && !force) {
      throw ToolError("--data-bits is 5 to 8 (--force stores another number): " + std::to_string(*o.dataBits), 2);
    }
    attrs.dataBits = *o.dataBits;
  }
  if (o.parity) {
    attrs.parity = serialValue(*o.parity, parityCode, isParityCode, force, "--parity", "none, odd, even, mark, space");
  }
  if (o.stopBits) {
    attrs.stopBits = serialValue(*o.stopBits, stopBitsCode, isStopBitsCode, force, "--stop-bits", "1, 1.5, 2");
  }
  if (o.flowControl) {
    attrs.flowCtrl = serialValue(*o.flowControl, flowControlCode, isFlowControlCode, force, "--flow-control",
                                 "none, xon-xoff, rts-cts, dtr-dsr");
  }
}

// The entry a name or, failing that, an alias names: its index, or none.
std::optional<std::size_t> findResource(const std::vector<Resource>& list, const std::string& nameOrAlias,
                                        bool withAliasOnly) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if ((withAliasOnly || !list[i].aliasOnly()) && sameName(list[i].record.name, nameOrAlias)) return i;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const CfgRsrcRecord& r = list[i].record;
    if ((withAliasOnly || !list[i].aliasOnly()) && r.alias[0] != '\0' && sameName(r.alias, nameOrAlias)) return i;
  }
  return std::nullopt;
}

bool hasAlias(const Resource& entry, const std::string& alias) {
  return entry.record.alias[0] != '\0' && sameName(entry.record.alias, alias);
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

// The entries of the given tables, each under the table it is in, then,
// when asked, the alias-only entries.
void printResources(const std::vector<Resource>& list, const std::vector<std::uint32_t>& tables, bool withAliasOnly,
                    bool header) {
  bool any = false;
  const auto print = [&](const std::string& title, const Table& table) {
    // Without headers only the rows are printed, for tools that read them.
    if (header) std::cout << '\n' << title << '\n';
    table.print(std::cout, "  ", header);
    any = true;
  };
  for (const std::uint32_t type : tables) {
    std::vector<const Resource*> entries;
    for (const Resource& r : list) {
      if (!r.aliasOnly() && r.table == type) entries.push_back(&r);
    }
    if (!entries.empty()) print(tableTitle(type), resourceTable(type, entries));
  }
  std::vector<const Resource*> aliasOnly;
  for (const Resource& r : list) {
    if (withAliasOnly && r.aliasOnly()) aliasOnly.push_back(&r);
  }
  if (!aliasOnly.empty()) print("Alias-only entries", aliasOnlyTable(aliasOnly));
  if (!any && header) std::cout << "\nNo resources.\n";
}

Json resourcesJson(const std::vector<Resource>& list) {
  Json out = Json::array();
  for (const Resource& r : list) out.push_back(resourceJson(r));
  return out;
}

// The tables `list` names: one interface's, or all of them ("all").
std::vector<std::uint32_t> listedTables(const std::string& which) {
  if (which == "all") return config::tableOrder();
  for (const std::uint32_t type : config::tableOrder()) {
    if (which == folded(interfaceName(type))) return {type};
  }
  throw ToolError("no such table: " + which + " (all, vxi, gpib, gpib-vxi, asrl, tcpip)", 2);
}

// The entries of the full list that `list` shows: all of them, or those of
// the one table of `tables`.
std::vector<Resource> listedResources(const Session& session, const std::vector<std::uint32_t>& tables, bool all) {
  std::vector<Resource> list = session.fullList();
  if (!all) {
    std::erase_if(list, [&](const Resource& r) { return r.aliasOnly() || r.table != tables.front(); });
  }
  return list;
}

// Takes the alias from an entry that holds it, with a note, as --force
// moves an alias: false when the entry was only that alias, and goes.
bool moveAliasFrom(Resource& r, const std::string& alias, std::vector<std::string>& notes) {
  if (!hasAlias(r, alias)) return true;
  notes.push_back("moved the alias " + alias + " from " + r.record.name);
  if (r.aliasOnly()) return false;
  r.record.alias[0] = '\0';
  return true;
}

// Notes on what a command did beyond the plain request, printed once it
// has saved.
void printNotes(const std::vector<std::string>& notes) {
  for (const std::string& note : notes) std::cout << note << '\n';
}

}  // namespace

int runPath(const Globals& globals) {
  const ConfigLocation location = globals.file ? ConfigLocation{*globals.file, "--file"} : machineLocation();
  std::cout << location.path << "\n  (from " << (globals.file ? "" : "the ") << location.source << ")\n  "
            << (config::pathExists(location.path) ? "exists" : "does not exist") << '\n';
  return 0;
}

int runShow(const Globals& globals, const Output& output) {
  const Session session(globals, Access::Read);
  // The boards the defaults list, and any other that the file holds.
  std::vector<std::uint32_t> boards;
  for (std::uint32_t board = 0; board < kShownBoards; ++board) boards.push_back(board);
  std::vector<std::uint32_t> pastDefaults;
  for (const std::uint32_t board : config::boardsHeld(session.handle())) {
    if (board >= kShownBoards) pastDefaults.push_back(board);
  }
  boards.insert(boards.end(), pastDefaults.begin(), pastDefaults.end());
  std::vector<std::uint32_t> clearedBoards;
  for (const std::uint32_t board : boards) {
    if (!session.boardFlag(board)) clearedBoards.push_back(board);
  }
  const std::vector<Resource> list = session.fullList();
  if (output.json) {
    Json out;
    out["path"] = textJson(session.path());
    Json& settings = out["settings"] = Json::object();
    for (const Setting& s : kSettings) {
      const auto value = session.setting(s.item);
      settings[s.name] = value ? Json(*value) : Json(nullptr);
    }
    out["boards_not_flagged"] = clearedBoards;
    out["boards_past_" + std::to_string(kShownBoards - 1)] = pastDefaults;
    out["resources"] = resourcesJson(list);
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
  std::cout << "\nGPIB boards 0-" << kShownBoards - 1;
  for (const std::uint32_t board : pastDefaults) std::cout << (board == pastDefaults.front() ? " and " : ", ") << board;
  if (clearedBoards.empty()) {
    std::cout << ": all flagged\n";
  } else {
    std::cout << ": all flagged but";
    for (const std::uint32_t board : clearedBoards) std::cout << ' ' << board;
    std::cout << '\n';
  }
  printResources(list, config::tableOrder(), true, !output.noHeader);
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
  const std::vector<std::uint32_t> tables = listedTables(which);
  const bool all = which == "all";
  const Session session(globals, Access::Read);
  const std::vector<Resource> list = listedResources(session, tables, all);
  if (output.json) {
    std::cout << resourcesJson(list).dump(2) << '\n';
  } else {
    printResources(list, tables, all, !output.noHeader);
  }
  return 0;
}

int runListNames(const Globals& globals, const std::string& which, bool aliases) {
  const std::vector<std::uint32_t> tables = listedTables(which);
  const bool all = which == "all";
  const Session session(globals, Access::Read);
  for (const Resource& r : listedResources(session, tables, all)) {
    const char* text = aliases ? r.record.alias : r.record.name;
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

  Resource added;
  CfgRsrcRecord& record = added.record;
  copyText(record.name, o.name, "the name");
  copyText(record.alias, o.alias, "the alias");
  record.enabled = o.disabled ? 0 : 1;
  record.isStatic = o.isStatic ? 1 : 0;
  record.aliasOnly = hasTable ? 0 : 1;
  if (type == CFG_RSRC_ASRL) {
    added.serial.baudRate = 9600;
    added.serial.dataBits = 8;
    added.serial.stopBits = 10;
    applySerial(o.serial, added.serial, o.force);
  }
  if (type == CFG_RSRC_GPIB_VXI) record.ifaceData.address = o.address.value_or(0);

  // The check that the name and the alias are free holds at the save: it
  // finds the file as it was read, or the add is planned again, so that two
  // programs cannot both find them free.
  Session session(globals, Access::Rewrite);
  std::vector<Resource> list = session.fullList();
  const Resource* holder = nullptr;  // the first entry that has the alias
  for (const Resource& r : list) {
    if (!o.force && hasTable && !r.aliasOnly() && sameName(r.record.name, o.name)) {
      throw ToolError(o.name + " is already in the " + interfaceName(type) + " table (--force adds it again)");
    }
    if (holder == nullptr && !o.alias.empty() && hasAlias(r, o.alias)) holder = &r;
  }
  if (holder != nullptr && !o.force && std::strcmp(holder->record.name, record.name) != 0) {
    throw ToolError("the alias " + o.alias + " is already used by " + holder->record.name + " (--force moves it here)");
  }
  if (holder == nullptr || std::strcmp(holder->record.name, record.name) == 0) {
    // An alias that stands for this very name already stands for the new
    // entry too: it is not entered a second time.
    if (holder != nullptr) record.alias[0] = '\0';
    if (record.aliasOnly == 0 || record.alias[0] != '\0') {
      if (type == CFG_RSRC_ASRL) record.ifaceData.asrlAttrs = &added.serial;
      session.addResource(record);
    }
    session.save();
    return 0;
  }
  // --force moves the alias, as `alias --force` does: whoever else holds it
  // loses it, and an entry that was only that alias goes.
  std::vector<std::string> notes;
  std::vector<Resource> moved;
  for (Resource& r : list) {
    if (moveAliasFrom(r, o.alias, notes)) moved.push_back(r);
  }
  // At the end of its table, where the full list has it next time, so that
  // the alias list keeps the list's order.
  const auto place = [&](std::uint32_t table) {
    return std::find(tables.begin(), tables.end(), table) - tables.begin();
  };
  auto at = moved.end();
  if (record.aliasOnly == 0) {
    at = std::find_if(moved.begin(), moved.end(),
                      [&](const Resource& r) { return r.aliasOnly() || place(r.table) > place(type); });
  }
  moved.insert(at, added);
  session.writeFullList(std::move(moved));
  session.save();
  printNotes(notes);
  return 0;
}

int runRemove(const Globals& globals, const std::string& nameOrAlias) {
  Session session(globals, Access::Rewrite);
  std::vector<Resource> list = session.fullList();
  // An alias stands for the resource it names.
  const auto found = findResource(list, nameOrAlias, true);
  if (!found) throw ToolError("no such resource or alias: " + nameOrAlias);
  const std::string name = list[*found].record.name;
  std::erase_if(list, [&](const Resource& r) { return sameName(r.record.name, name); });
  session.writeFullList(std::move(list));
  session.save();
  return 0;
}

int runAlias(const Globals& globals, const std::string& name, const std::string& alias, bool force) {
  if (alias.empty()) throw ToolError("the alias is empty", 2);
  checkAlias(alias);
  Resource given;
  copyText(given.record.alias, alias, "the alias");
  copyText(given.record.name, name, "the name");
  if (cfgIsValidRsrcName(name.c_str()) == CFG_RSRC_INVALID) throw ToolError("not a valid resource name: " + name);
  Session session(globals, Access::Rewrite);
  const std::vector<Resource> list = session.fullList();
  for (const Resource& r : list) {
    if (!force && hasAlias(r, alias) && !sameName(r.record.name, name)) {
      throw ToolError("the alias " + alias + " is already used by " + r.record.name + " (--force moves it here)");
    }
  }
  const bool inTable = std::any_of(list.begin(), list.end(),
                                   [&](const Resource& r) { return !r.aliasOnly() && sameName(r.record.name, name); });
  // The alias replaces every alias of the name's table entries, which an
  // alias-only entry of the name carried too; a name in no table keeps one
  // alias-only entry. --force moves the alias: whoever else holds it loses
  // it, and an entry that was only that alias goes.
  std::vector<std::string> notes;
  std::vector<Resource> written;
  bool aliasOnlyKept = false;
  for (Resource r : list) {
    const bool named = sameName(r.record.name, name);
    if (!named && !moveAliasFrom(r, alias, notes)) continue;
    if (named) {
      if (r.record.alias[0] != '\0' && !sameName(r.record.alias, alias)) {
        notes.push_back("replaced the alias " + std::string(r.record.alias) + " of " + r.record.name);
      }
      if (r.aliasOnly() && (inTable || aliasOnlyKept)) continue;
      aliasOnlyKept = aliasOnlyKept || r.aliasOnly();
      std::memcpy(r.record.alias, given.record.alias, sizeof r.record.alias);
    }
    written.push_back(r);
  }
  if (!inTable && !aliasOnlyKept) {
    given.record.enabled = 1;
    given.record.aliasOnly = 1;  // a resource known only by its alias
    written.push_back(given);
    notes.push_back(name + " is in no table: the alias " + alias + " makes an alias-only entry for it");
  }
  session.writeFullList(std::move(written));
  session.save();
  printNotes(notes);
  return 0;
}

int runUnalias(const Globals& globals, const std::string& alias) {
  Session session(globals, Access::Rewrite);
  std::vector<Resource> kept;
  bool found = false;
  for (Resource& r : session.fullList()) {
    if (hasAlias(r, alias)) {
      found = true;
      if (r.aliasOnly()) continue;  // nothing left of it without the alias
      r.record.alias[0] = '\0';
    }
    kept.push_back(r);
  }
  if (!found) throw ToolError("no such alias: " + alias);
  session.writeFullList(std::move(kept));
  session.save();
  return 0;
}

int runResolve(const Globals& globals, const std::string& alias) {
  const Session session(globals, Access::Read);
  std::vector<std::string> names;
  for (const Resource& r : session.fullList()) {
    const bool known =
        std::any_of(names.begin(), names.end(), [&](const std::string& n) { return sameName(r.record.name, n); });
    if (hasAlias(r, alias) && !known) names.emplace_back(r.record.name);
  }
  if (names.empty()) {
    std::cerr << "iniconf: no resource has the alias " << alias << '\n';
    return 1;
  }
  if (names.size() > 1) {
    std::cerr << "iniconf: the alias " << alias << " names " << names.size() << " resources:";
    for (const std::string& n : names) std::cerr << ' ' << n;
    std::cerr << '\n';
    return 1;
  }
  std::cout << names.front() << '\n';
  return 0;
}

int runEdit(const Globals& globals, const EditOptions& o) {
  Session session(globals, Access::Rewrite);
  std::vector<Resource> list = session.fullList();
  const auto found = findResource(list, o.name, false);
  if (!found) throw ToolError("no such resource or alias: " + o.name);
  Resource& entry = list[*found];
  CfgRsrcRecord& r = entry.record;
  const std::uint32_t type = cfgIsValidRsrcName(r.name);
  if (o.serial.any() && type != CFG_RSRC_ASRL) throw ToolError("serial settings apply to ASRL resources only", 2);
  if (o.address && type != CFG_RSRC_GPIB_VXI) throw ToolError("--address applies to GPIB-VXI resources only", 2);
  if (o.isStatic && type == CFG_RSRC_TCPIP) throw ToolError("TCPIP resources have no static flag", 2);
  if (o.enabled) r.enabled = *o.enabled ? 1 : 0;
  if (o.isStatic) r.isStatic = *o.isStatic ? 1 : 0;
  if (o.address) r.ifaceData.address = *o.address;
  if (type == CFG_RSRC_ASRL) applySerial(o.serial, entry.serial, o.force);
  session.writeFullList(std::move(list));
  session.save();
  return 0;
}

int runExport(const Globals& globals) {
  const Session session(globals, Access::Read);
  std::cout << exportDocument(session).dump(2) << '\n';
  return 0;
}

int runImport(const Globals& globals, const std::string& source, bool dryRun) {
  const Json document = readDocument(source);
  const ImportPlan plan = checkDocument(document);
  // Planned on the file as read, without the lock; the save takes it, and
  // the import is planned again on a file that another program saved
  // meanwhile. A dry run writes nothing, so it takes no lock at all.
  return replanned([&] {
    Session session(globals, dryRun ? Access::Write : Access::Rewrite);
    const Json before = exportDocument(session);
    importDocument(session, plan);
    if (dryRun) {
      // What the import would change, read back as the library holds it.
      const std::vector<std::string> changes = diffDocuments(before, exportDocument(session));
      for (const std::string& line : changes) std::cout << line << '\n';
      if (changes.empty()) std::cout << "no changes\n";
      return 0;  // the session is released without saving
    }
    session.save();
    return 0;
  });
}

int runDiff(const std::string& a, const std::string& b) {
  // Both files must be there to compare: the defaults of a missing one
  // would make a mistyped path look like a configuration.
  std::vector<Json> documents;
  for (const std::string& path : {a, b}) {
    Globals globals;
    globals.file = path;
    const Session session(globals, Access::Inspect);
    if (session.loaded().refused) {
      std::cerr << "iniconf: cannot read " << path << ": " << session.loaded().reason << '\n';
      return 2;
    }
    if (!session.loaded().existed) {
      std::cerr << "iniconf: " << path << " does not exist\n";
      return 2;
    }
    documents.push_back(exportDocument(session));
  }
  const std::vector<std::string> changes = diffDocuments(documents[0], documents[1]);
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
