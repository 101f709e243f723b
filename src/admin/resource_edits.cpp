// SPDX-License-Identifier: MIT
#include "admin/resource_edits.h"

#include <algorithm>
#include <cstring>

#include "admin/alias_rules.h"
#include "admin/ini_scan.h"
#include "admin/serial_words.h"
#include "admin/views.h"
#include "config/tool_access.h"
#include "iniconf.h"

namespace admin {
namespace {

constexpr std::size_t kMaxText = CFG_TEXT_SIZE - 1;

void copyText(char (&field)[CFG_TEXT_SIZE], const std::string& text, const char* what) {
  if (text.size() > kMaxText) throw Error(std::string(what) + " is longer than 127 characters: " + text);
  std::memcpy(field, text.c_str(), text.size() + 1);
}

// A serial setting as given: a word or a number, a number that no word
// names only with `force`.
std::uint32_t serialValue(const std::string& text, std::optional<std::uint32_t> (*parse)(const std::string&),
                          bool (*known)(std::uint32_t), bool force, const char* option, const char* words) {
  const auto value = parse(text);
  if (!value || (!force && !known(*value))) {
    throw Error(std::string(option) + " is " + words + (value ? " (--force stores another number)" : "") + ": " + text,
                ErrorKind::BadValue);
  }
  return *value;
}

// The serial settings of the options on top of `attrs`.
void applySerial(const SerialOptions& o, CfgAsrlAttrs& attrs, bool force) {
  if (o.systemName) copyText(attrs.systemName, *o.systemName, "the system name");
  if (o.baud) {
    if (*o.baud == 0 && !force) {
      throw Error("--baud is a rate above 0 (--force stores another number): 0", ErrorKind::BadValue);
    }
    attrs.baudRate = *o.baud;
  }
  if (o.dataBits) {
    if ((*o.dataBits < 5 || *o.dataBits > 8) && !force) {
      throw Error("--data-bits is 5 to 8 (--force stores another number): " + std::to_string(*o.dataBits),
                  ErrorKind::BadValue);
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

bool hasAlias(const Resource& entry, const std::string& alias) {
  return entry.record.alias[0] != '\0' && sameName(entry.record.alias, alias);
}

bool hasTable(std::uint32_t type) {
  const std::vector<std::uint32_t> tables = config::tableOrder();
  return std::find(tables.begin(), tables.end(), type) != tables.end();
}

[[noreturn]] void noTableProblem(const std::string& name, std::uint32_t type) {
  throw Error(name + " (" + interfaceName(type) + ") has no resource table; it can be kept with an alias");
}

// Takes the alias from an entry that holds it, with a note, as a forced
// alias moves: false when the entry was only that alias, and goes.
bool moveAliasFrom(Resource& r, const std::string& alias, Notes& notes) {
  if (!hasAlias(r, alias)) return true;
  notes.push_back("moved the alias " + alias + " from " + r.record.name);
  if (r.aliasOnly()) return false;
  r.record.alias[0] = '\0';
  return true;
}

}  // namespace

void checkAlias(const std::string& alias) {
  if (const auto problem = aliasProblem(alias)) throw Error(*problem + ": '" + alias + "'", ErrorKind::BadValue);
}

void checkNewEntry(Resource& entry) {
  CfgRsrcRecord& record = entry.record;
  const std::uint32_t type = cfgIsValidRsrcName(record.name);
  if (type == CFG_RSRC_INVALID) {
    throw Error(std::string("not a valid resource name: ") + record.name, ErrorKind::InvalidName);
  }
  if (!hasTable(type) && record.alias[0] == '\0') noTableProblem(record.name, type);
  checkAlias(record.alias);
  if (!hasTable(type)) record.aliasOnly = 1;
  entry.table = record.aliasOnly != 0 ? std::uint32_t{CFG_RSRC_INVALID} : type;
}

Resource newResource(const AddOptions& o) {
  const std::uint32_t type = cfgIsValidRsrcName(o.name.c_str());
  if (type == CFG_RSRC_INVALID) throw Error("not a valid resource name: " + o.name, ErrorKind::InvalidName);
  if (!hasTable(type) && o.alias.empty()) noTableProblem(o.name, type);
  if (o.serial.any() && type != CFG_RSRC_ASRL) {
    throw Error("serial settings apply to ASRL resources only", ErrorKind::BadValue);
  }
  checkAlias(o.alias);
  if (o.address && type != CFG_RSRC_GPIB_VXI) {
    throw Error("--address applies to GPIB-VXI resources only", ErrorKind::BadValue);
  }
  Resource added;
  CfgRsrcRecord& record = added.record;
  copyText(record.name, o.name, "the name");
  copyText(record.alias, o.alias, "the alias");
  record.enabled = o.disabled ? 0 : 1;
  record.isStatic = o.isStatic ? 1 : 0;
  if (type == CFG_RSRC_ASRL) {
    added.serial.baudRate = 9600;
    added.serial.dataBits = 8;
    added.serial.stopBits = 10;
    applySerial(o.serial, added.serial, o.force);
  }
  if (type == CFG_RSRC_GPIB_VXI) record.ifaceData.address = o.address.value_or(0);
  checkNewEntry(added);
  return added;
}

Notes add(Session& session, Resource added, bool force) {
  checkNewEntry(added);
  CfgRsrcRecord& record = added.record;
  const std::uint32_t type = cfgIsValidRsrcName(record.name);
  const std::string alias = record.alias;
  // The check that the name and the alias are free holds at the save: it
  // finds the file as it was read, or the add is planned again, so that two
  // programs cannot both find them free.
  std::vector<Resource> list = session.fullList();
  const Resource* holder = nullptr;  // the first entry that has the alias
  for (const Resource& r : list) {
    if (!force && !added.aliasOnly() && !r.aliasOnly() && sameName(r.record.name, record.name)) {
      throw Error(
          std::string(record.name) + " is already in the " + interfaceName(type) + " table (--force adds it again)",
          ErrorKind::Conflict);
    }
    if (holder == nullptr && !alias.empty() && hasAlias(r, alias)) holder = &r;
  }
  const bool sameHolder = holder != nullptr && std::strcmp(holder->record.name, record.name) == 0;
  if (holder != nullptr && !force && !sameHolder) {
    throw Error("the alias " + alias + " is already used by " + holder->record.name + " (--force moves it here)",
                ErrorKind::Conflict);
  }
  // An alias that stands for this very name already stands for the new
  // entry too: it is not entered a second time.
  if (sameHolder) record.alias[0] = '\0';
  Notes notes;
  // An add (item 9) makes a table entry of a name that has a table, so an
  // alias-only entry of such a name goes with the whole list.
  const bool whole = !sameHolder && (holder != nullptr || (added.aliasOnly() && hasTable(type)));
  if (!whole) {
    if (!added.aliasOnly() || record.alias[0] != '\0') {
      if (type == CFG_RSRC_ASRL) record.ifaceData.asrlAttrs = &added.serial;
      session.addResource(record);
    }
    return notes;
  }
  // A forced add moves the alias, as a forced alias does: whoever else
  // holds it loses it, and an entry that was only that alias goes.
  std::vector<Resource> moved;
  for (Resource& r : list) {
    if (moveAliasFrom(r, alias, notes)) moved.push_back(r);
  }
  // At the end of its table, where the full list has it next time, so that
  // the alias list keeps the list's order.
  const std::vector<std::uint32_t> tables = config::tableOrder();
  const auto place = [&](std::uint32_t table) {
    return std::find(tables.begin(), tables.end(), table) - tables.begin();
  };
  auto at = moved.end();
  if (!added.aliasOnly()) {
    at = std::find_if(moved.begin(), moved.end(),
                      [&](const Resource& r) { return r.aliasOnly() || place(r.table) > place(type); });
  }
  moved.insert(at, added);
  session.writeFullList(std::move(moved));
  return notes;
}

std::optional<std::size_t> findResource(const std::vector<Resource>& list, const std::string& nameOrAlias,
                                        bool withAliasOnly) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if ((withAliasOnly || !list[i].aliasOnly()) && sameName(list[i].record.name, nameOrAlias)) return i;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    if ((withAliasOnly || !list[i].aliasOnly()) && hasAlias(list[i], nameOrAlias)) return i;
  }
  return std::nullopt;
}

void edit(Session& session, const EditOptions& o) {
  std::vector<Resource> list = session.fullList();
  const auto found = findResource(list, o.name, false);
  if (!found) throw Error("no such resource or alias: " + o.name, ErrorKind::NotFound);
  Resource& entry = list[*found];
  CfgRsrcRecord& r = entry.record;
  const std::uint32_t type = cfgIsValidRsrcName(r.name);
  if (o.serial.any() && type != CFG_RSRC_ASRL) {
    throw Error("serial settings apply to ASRL resources only", ErrorKind::BadValue);
  }
  if (o.address && type != CFG_RSRC_GPIB_VXI) {
    throw Error("--address applies to GPIB-VXI resources only", ErrorKind::BadValue);
  }
  if (o.isStatic && type == CFG_RSRC_TCPIP) throw Error("TCPIP resources have no static flag", ErrorKind::BadValue);
  if (o.enabled) r.enabled = *o.enabled ? 1 : 0;
  if (o.isStatic) r.isStatic = *o.isStatic ? 1 : 0;
  if (o.address) r.ifaceData.address = *o.address;
  if (type == CFG_RSRC_ASRL) applySerial(o.serial, entry.serial, o.force);
  session.writeFullList(std::move(list));
}

Resource remove(Session& session, const std::string& nameOrAlias) {
  std::vector<Resource> list = session.fullList();
  // An alias stands for the resource it names.
  const auto found = findResource(list, nameOrAlias, true);
  if (!found) throw Error("no such resource or alias: " + nameOrAlias, ErrorKind::NotFound);
  const Resource removed = list[*found];
  std::erase_if(list, [&](const Resource& r) { return sameName(r.record.name, removed.record.name); });
  session.writeFullList(std::move(list));
  return removed;
}

void checkAliasRequest(const std::string& name, const std::string& alias) {
  if (alias.empty()) throw Error("the alias is empty", ErrorKind::BadValue);
  checkAlias(alias);
  if (cfgIsValidRsrcName(name.c_str()) == CFG_RSRC_INVALID) {
    throw Error("not a valid resource name: " + name, ErrorKind::InvalidName);
  }
}

Notes setAlias(Session& session, const std::string& name, const std::string& alias, bool force) {
  checkAliasRequest(name, alias);
  Resource given;
  copyText(given.record.alias, alias, "the alias");
  copyText(given.record.name, name, "the name");
  const std::vector<Resource> list = session.fullList();
  for (const Resource& r : list) {
    if (!force && hasAlias(r, alias) && !sameName(r.record.name, name)) {
      throw Error("the alias " + alias + " is already used by " + r.record.name + " (--force moves it here)",
                  ErrorKind::Conflict);
    }
  }
  const bool inTable = std::any_of(list.begin(), list.end(),
                                   [&](const Resource& r) { return !r.aliasOnly() && sameName(r.record.name, name); });
  // The alias replaces every alias of the name's table entries, which an
  // alias-only entry of the name carried too; a name in no table keeps one
  // alias-only entry. A forced alias moves: whoever else holds it loses
  // it, and an entry that was only that alias goes.
  Notes notes;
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
  return notes;
}

void removeAlias(Session& session, const std::string& alias) {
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
  if (!found) throw Error("no such alias: " + alias, ErrorKind::NotFound);
  session.writeFullList(std::move(kept));
}

std::vector<std::string> resolve(const Session& session, const std::string& alias) {
  std::vector<std::string> names;
  for (const Resource& r : session.fullList()) {
    const bool known =
        std::any_of(names.begin(), names.end(), [&](const std::string& n) { return sameName(r.record.name, n); });
    if (hasAlias(r, alias) && !known) names.emplace_back(r.record.name);
  }
  return names;
}

}  // namespace admin
