// SPDX-License-Identifier: MIT
#include "admin/transfer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "admin/alias_rules.h"
#include "admin/document_input.h"
#include "admin/ini_scan.h"
#include "admin/json_text.h"
#include "admin/serial_words.h"
#include "admin/settings.h"
#include "config/tool_access.h"

namespace admin {
namespace {

// Writes a whole configuration as one JSON document, reads such a document back, and lists how two
// of them differ. An import goes in two steps: checkDocument turns the JSON into an ImportPlan
// without touching a session, and importDocument then joins that plan with what the session holds
// and applies it. An empty path in a Planned marks an entry taken from the file, and the repeat
// check relies on that mark. exportDocument and exportedForm build the same shape, one from a
// session and one from a plan, so diffDocuments can compare either kind of source.
constexpr std::size_t kMaxText = CFG_TEXT_SIZE - 1;

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw Error("not a configuration document: " + path + ": " + why, ErrorKind::Document);
}

// Unknown fields are refused, not skipped, so a misspelt "enabeld" stops the import instead of
// silently leaving the default in place. The object check comes first, and the callers rely on it
// when they look up fields afterwards.
void onlyFields(const Json& object, const std::string& path, std::initializer_list<const char*> fields) {
  if (!object.is_object()) refuse(path, "expected an object");
  for (const auto& item : object.items()) {
    const std::string key = item.key();
    if (std::none_of(fields.begin(), fields.end(), [&](const char* f) { return key == f; })) {
      refuse(path + "." + key, "unknown field");
    }
  }
}

std::uint32_t number(const Json& object, const char* field, const std::string& path, std::uint32_t absent = 0) {
  if (!object.contains(field)) return absent;
  const Json& value = object[field];
  // The type test must come before the get. A negative number or one with a fraction is not stored
  // as unsigned and is refused, as is a null; 4294967295 passes and 4294967296 does not.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) {
    refuse(path + "." + field, "expected an unsigned 32-bit number");
  }
  return value.get<std::uint32_t>();
}

// A text field: a string, or the object that carries bytes that are not
// UTF-8 (json_text.h).
std::string text(const Json& object, const char* field, const std::string& path, bool required) {
  // A missing optional field reads as empty text, the same as a field given as "". The contains
  // test is also needed because operator[] on a const Json must not be given an absent key.
  if (!object.contains(field)) {
    if (required) refuse(path + "." + field, "missing");
    return {};
  }
  const auto bytes = bytesOf(object[field]);
  if (!bytes) {
    refuse(path + "." + field,
           std::string("expected a string, or {\"") + kLatin1Field + "\": a string of characters up to U+00FF}");
  }
  // The record's field would end there, and the rest be lost.
  if (bytes->find('\0') != std::string::npos) refuse(path + "." + field, "holds a NUL character");
  // The limit counts bytes, not characters as a reader sees them, and leaves room for the
  // terminating NUL in a field of CFG_TEXT_SIZE. copy() depends on it.
  if (bytes->size() > kMaxText) refuse(path + "." + field, "longer than 127 characters");
  return *bytes;
}

// A serial code: a number as it stands, or the word that `show` prints.
std::uint32_t serialCode(const Json& object, const char* field, const std::string& path, std::uint32_t absent,
                         std::optional<std::uint32_t> (*parse)(const std::string&), const char* words) {
  // Anything but a string goes to number(), which supplies the default for an absent field and
  // refuses other types. A string goes to the word parser alone.
  if (!object.contains(field) || !object[field].is_string()) return number(object, field, path, absent);
  const auto code = parse(object[field].get<std::string>());
  if (!code) refuse(path + "." + field, std::string("expected ") + words + ", or a number");
  return *code;
}

// Writes the text and its NUL with no length check of its own: s must hold at most kMaxText bytes,
// which text() ensures for the callers here.
void copy(char (&field)[CFG_TEXT_SIZE], const std::string& s) { std::memcpy(field, s.c_str(), s.size() + 1); }

void checkAliasText(const std::string& alias, const std::string& path) {
  if (const auto problem = aliasProblem(alias)) refuse(path, *problem);
}

// Builds one entry of "resources". The document has no field for the table; it follows from the
// class of the name, so the name is read and classified before the fields that depend on the type.
Planned tableEntryOf(const Json& r, const std::string& path) {
  onlyFields(r, path, {"name", "alias", "enabled", "static", "address", "serial"});
  Planned planned{Resource{}, path};
  CfgRsrcRecord& record = planned.entry.record;
  const std::string name = text(r, "name", path, true);
  const std::uint32_t type = cfgIsValidRsrcName(name.c_str());
  if (type == CFG_RSRC_INVALID) refuse(path + ".name", "not a valid resource name: " + name);
  planned.entry.table = type;
  copy(record.name, name);
  const std::string alias = text(r, "alias", path, false);
  checkAliasText(alias, path + ".alias");
  copy(record.alias, alias);
  // An entry that leaves "enabled" out is enabled, while one that leaves "static" out gets 0.
  record.enabled = number(r, "enabled", path, 1);
  record.isStatic = number(r, "static", path);
  // An address on another kind of resource is refused, because addEntryJson would never give it
  // back and the value would be lost unnoticed.
  if (r.contains("address")) {
    if (type != CFG_RSRC_GPIB_VXI) refuse(path + ".address", "only a GPIB-VXI resource has an address");
    record.ifaceData.address = number(r, "address", path);
  }
  if (r.contains("serial") && type != CFG_RSRC_ASRL) refuse(path + ".serial", "only an ASRL resource has one");
  if (type == CFG_RSRC_ASRL) {
    const std::string sp = path + ".serial";
    // An ASRL entry without "serial" is read as if it held an empty object, so the defaults below
    // are written in one place: 9600 baud, 8 data bits, parity 0, stop bits 10, flow control 0.
    const Json serial = r.contains("serial") ? r["serial"] : Json::object();
    onlyFields(serial, sp, {"system_name", "baud_rate", "data_bits", "parity", "stop_bits", "flow_control"});
    CfgAsrlAttrs& a = planned.entry.serial;
    copy(a.systemName, text(serial, "system_name", sp, false));
    a.baudRate = number(serial, "baud_rate", sp, 9600);
    a.dataBits = number(serial, "data_bits", sp, 8);
    a.parity = serialCode(serial, "parity", sp, 0, parityCode, "none, odd, even, mark, space");
    a.stopBits = serialCode(serial, "stop_bits", sp, 10, stopBitsCode, "1, 1.5, 2");
    a.flowCtrl = serialCode(serial, "flow_control", sp, 0, flowControlCode, "none, xon-xoff, rts-cts, dtr-dsr");
  }
  return planned;
}

// Builds one entry of "alias_only". It takes just a name and an alias, both required, and marks
// the record as alias-only and enabled itself; the table is not set, since such an entry stands in
// none.
Planned aliasOnlyEntryOf(const Json& r, const std::string& path) {
  onlyFields(r, path, {"name", "alias"});
  Planned planned{Resource{}, path};
  CfgRsrcRecord& record = planned.entry.record;
  const std::string name = text(r, "name", path, true);
  if (cfgIsValidRsrcName(name.c_str()) == CFG_RSRC_INVALID)
    refuse(path + ".name", "not a valid resource name: " + name);
  const std::string alias = text(r, "alias", path, true);
  if (alias.empty()) refuse(path + ".alias", "an alias-only entry needs its alias");
  checkAliasText(alias, path + ".alias");
  copy(record.name, name);
  copy(record.alias, alias);
  record.enabled = 1;
  record.aliasOnly = 1;
  return planned;
}

// Reads the document part by part and throws at the first wrong field. The format is checked
// before the parts, so a document of another format is refused for that and not for some detail
// inside it.
ImportPlan planOf(const Json& doc) {
  ImportPlan plan;
  onlyFields(doc, "$", {"format", "settings", "boards", "resources", "alias_only"});
  if (!doc.contains("format") || doc["format"] != kTransferFormat) {
    refuse("$.format", std::string("expected \"") + kTransferFormat + "\"");
  }
  if (doc.contains("settings")) {
    const Json& settings = doc["settings"];
    if (!settings.is_object()) refuse("$.settings", "expected an object");
    for (const auto& [name, value] : settings.items()) {
      (void)value;
      const Setting* found = nullptr;
      for (const Setting& s : kSettings) {
        // Settings are matched by their document spelling, with '_' for '-', so the command-line
        // spelling of a name with a dash is an unknown field here.
        if (documentName(s) == name) found = &s;
      }
      if (found == nullptr) refuse("$.settings." + name, "unknown field");
      plan.settings.emplace_back(found->item, number(settings, name.c_str(), "$.settings"));
    }
  }
  if (doc.contains("boards")) {
    const Json& boards = doc["boards"];
    if (!boards.is_object()) refuse("$.boards", "expected an object");
    for (const auto& [board, flag] : boards.items()) {
      const auto n = parseNumber(board);
      // parseNumber also takes hexadecimal, so the number is written back and compared with the
      // key: "0x10" parses to 16, "16" is not "0x10", and the key is refused. This leaves one
      // spelling per board, which boardFlag's lookup by key relies on. The highest board is 65535.
      if (!n || *n > 0xFFFFu || std::to_string(*n) != board) refuse("$.boards." + board, "expected a board number");
      if (!flag.is_boolean()) refuse("$.boards." + board, "expected true or false");
      plan.boards.emplace_back(*n, flag.get<bool>());
    }
  }
  const auto list = [&](const char* field, Planned (*entryOf)(const Json&, const std::string&)) {
    std::optional<std::vector<Planned>> entries;
    if (!doc.contains(field)) return entries;
    const Json& items = doc[field];
    if (!items.is_array()) refuse(std::string("$.") + field, "expected an array");
    // From here on the part counts as present even if its array is empty. An absent part keeps the
    // file's entries on import, whereas an empty array replaces them with nothing.
    entries.emplace();
    for (std::size_t i = 0; i < items.size(); ++i) {
      entries->push_back(entryOf(items[i], std::string("$.") + field + "[" + std::to_string(i) + "]"));
    }
    return entries;
  };
  plan.tables = list("resources", tableEntryOf);
  plan.aliasOnly = list("alias_only", aliasOnlyEntryOf);
  return plan;
}

// Refuses a list in which two table entries have one name, or two entries
// one alias (names and aliases match regardless of case, as the tool's
// commands match them), where one of the two is the document's: the alias
// list would hold the alias twice, and a lookup find only one of them.
// Repeats among the file's own entries are not the import's to refuse.
void refuseRepeats(const std::vector<Planned>& list) {
  // Both maps point into the list, so it must not change while the check runs. The first entry
  // seen under a key stays in the map, and later ones are compared with it.
  std::map<std::string, const Planned*> names;
  std::map<std::string, const Planned*> aliases;
  const auto where = [](const Planned& p) {
    return p.path.empty()
               ? std::string("the file's entry of ") + p.entry.record.name + ", which the document leaves as it is"
               : p.path;
  };
  const auto check = [&](std::map<std::string, const Planned*>& seen, const Planned& p, const char* text,
                         const char* field, const std::string& what) {
    const auto [at, fresh] = seen.emplace(folded(text), &p);
    if (fresh) return;
    const Planned& earlier = *at->second;
    // Two entries with no path both come from the file, and their repeat is let through.
    if (earlier.path.empty() && p.path.empty()) return;
    // The error has to name a place in the document. When p is the file's entry, the earlier one
    // must be the document's, so the roles swap: "$.resources[0].alias" is reported, with the
    // file's entry as the other holder.
    const Planned& later = p.path.empty() ? earlier : p;
    refuse(later.path + "." + field, what + " is also that of " + where(&later == &p ? earlier : p));
  };
  for (const Planned& p : list) {
    const CfgRsrcRecord& r = p.entry.record;
    // Names are compared among table entries alone, so an alias-only entry may name a resource
    // that a table also holds. Aliases are compared across both kinds, and an empty alias is no
    // alias.
    if (!p.entry.aliasOnly()) check(names, p, r.name, "name", std::string("the name ") + r.name);
    if (r.alias[0] != '\0') check(aliases, p, r.alias, "alias", std::string("the alias ") + r.alias);
  }
}

void appendPlanned(std::vector<Planned>& to, const std::vector<Planned>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// Builds the document from what the session holds now. A setting for which the session gives no
// value is left out, unlike in showJson, which prints null, because number() would refuse a null
// on import.
Json exportDocument(const Session& session) {
  // Each part is made on its own and placed last: the document keeps its
  // fields in order, and a reference into it would not survive the next.
  Json settings = Json::object();
  for (const Setting& s : kSettings) {
    if (const auto value = session.setting(s.item)) settings[documentName(s)] = *value;
  }
  // The boards the file holds, in number order.
  Json boards = Json::object();
  for (const std::uint32_t board : config::boardsHeld(session.handle())) {
    boards[std::to_string(board)] = session.boardFlag(board);
  }
  Json resources = Json::array();
  Json aliasOnly = Json::array();
  for (const Resource& r : session.fullList()) {
    Json j = Json::object();
    j["name"] = textJson(r.record.name);
    j["alias"] = textJson(r.record.alias);
    // An alias-only entry stops at name and alias: aliasOnlyEntryOf refuses further fields, so
    // adding them would make the export impossible to import.
    if (r.aliasOnly()) {
      aliasOnly.push_back(std::move(j));
      continue;
    }
    addEntryJson(j, r);
    resources.push_back(std::move(j));
  }
  Json doc = Json::object();
  doc["format"] = kTransferFormat;
  doc["settings"] = std::move(settings);
  doc["boards"] = std::move(boards);
  doc["resources"] = std::move(resources);
  doc["alias_only"] = std::move(aliasOnly);
  return doc;
}

// Finds repeats within the document itself. Clashes with entries of the file depend on the session
// and are looked for in importDocument.
ImportPlan checkDocument(const Json& document) {
  ImportPlan plan = planOf(document);
  std::vector<Planned> list;
  if (plan.tables) appendPlanned(list, *plan.tables);
  if (plan.aliasOnly) appendPlanned(list, *plan.aliasOnly);
  refuseRepeats(list);
  return plan;
}

// Puts together the complete new list before the first setter runs, so a clash with the file's
// entries throws while the session is still unchanged.
void importDocument(Session& session, const ImportPlan& plan) {
  std::optional<std::vector<Resource>> entries;
  if (plan.tables || plan.aliasOnly) {
    // The part the document does not hold is the file's.
    std::vector<Planned> kept;
    // With both parts in the plan nothing of the file's list survives, and kept stays empty.
    if (!plan.tables || !plan.aliasOnly) {
      for (Resource& r : session.fullList()) kept.push_back({r, ""});
    }
    const auto keptPart = [&](bool aliasOnly) {
      std::vector<Planned> part;
      std::copy_if(kept.begin(), kept.end(), std::back_inserter(part),
                   [&](const Planned& p) { return p.entry.aliasOnly() == aliasOnly; });
      return part;
    };
    // The list is written as a whole, tables and alias-only entries together, so a part the
    // document lacks must be filled from the file or it would be dropped. Table entries go first
    // in either case.
    std::vector<Planned> list = plan.tables ? *plan.tables : keptPart(false);
    appendPlanned(list, plan.aliasOnly ? *plan.aliasOnly : keptPart(true));
    // Without the file's entries the list is the one checkDocument passed.
    if (!kept.empty()) refuseRepeats(list);
    entries.emplace();
    for (const Planned& p : list) entries->push_back(p.entry);
  }
  for (const auto& [item, value] : plan.settings) session.setSetting(item, value);
  for (const auto& [board, flag] : plan.boards) session.setBoardFlag(board, flag);
  // A document with neither "resources" nor "alias_only" leaves entries unset, and the list is not
  // written at all.
  if (entries) session.writeFullList(std::move(*entries));
}

Json exportedForm(const ImportPlan& plan) {
  Json settings = Json::object();
  // Walks the settings table, not the plan, so the fields come out in the order exportDocument
  // uses, whatever order the document had.
  for (const Setting& s : kSettings) {
    for (const auto& [item, value] : plan.settings) {
      if (item == s.item) settings[documentName(s)] = value;
    }
  }
  // The map sorts boards by number, so 2 comes before 10 even if the document lists them the other
  // way round.
  std::map<std::uint32_t, bool> held(plan.boards.begin(), plan.boards.end());
  Json boards = Json::object();
  for (const auto& [board, flag] : held) boards[std::to_string(board)] = flag;
  const auto named = [](const Resource& r) {
    Json j = Json::object();
    j["name"] = textJson(r.record.name);
    j["alias"] = textJson(r.record.alias);
    return j;
  };
  Json resources = Json::array();
  // An absent part becomes an empty array here, since there is no file to take it from;
  // importDocument treats the same absence as "keep".
  for (const Planned& p : plan.tables.value_or(std::vector<Planned>{})) {
    Json j = named(p.entry);
    addEntryJson(j, p.entry);
    resources.push_back(std::move(j));
  }
  Json aliasOnly = Json::array();
  for (const Planned& p : plan.aliasOnly.value_or(std::vector<Planned>{})) aliasOnly.push_back(named(p.entry));
  Json doc = Json::object();
  doc["format"] = kTransferFormat;
  doc["settings"] = std::move(settings);
  doc["boards"] = std::move(boards);
  doc["resources"] = std::move(resources);
  doc["alias_only"] = std::move(aliasOnly);
  return doc;
}

namespace {

// Whether a text is meant as a document: its first character past blanks
// (and a byte-order mark) opens a JSON object, which no INI line does.
bool looksLikeJson(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // Text with nothing but blanks is not JSON; it goes on to readsAsIni, which accepts it.
  return first != std::string_view::npos && text[first] == '{';
}

// Whether an INI reader finds anything of a configuration in the text: a
// section, or else nothing but blanks and comments.
bool readsAsIni(std::string_view text) {
  const IniText lines = splitLines(text);
  const IniScan scan(lines.lines);
  // A count of one is not taken as proof of a section; the lines then decide. An empty file
  // passes, and a stray line of other text fails.
  if (scan.sections().size() > 1) return true;
  for (const IniLine& line : lines.lines) {
    const LineKind kind = readLine(line.text).kind;
    if (kind != LineKind::Blank && kind != LineKind::Comment) return false;
  }
  return true;
}

}  // namespace

// Picks the reading by the text itself, not by the file's name. JSON text goes through the same
// checks as an import, and their errors are rethrown with the file's path in front.
Json comparedDocument(const Session& session) {
  const std::string_view text = config::loadedText(session.handle());
  if (looksLikeJson(text)) {
    try {
      return exportedForm(checkDocument(parseDocument(std::string(text), session.path())));
    } catch (const Error& e) {
      throw Error(session.path() + " is neither a configuration file nor an exported document: " + e.what(),
                  ErrorKind::Document);
    }
  }
  if (!readsAsIni(text)) {
    throw Error(session.path() + " is neither a configuration file (it has no section) nor an exported document",
                ErrorKind::Document);
  }
  return exportDocument(session);
}

std::vector<std::string> importChanges(Session& session, const ImportPlan& plan) {
  // The state before must be exported ahead of the import, which changes the session in place. The
  // second export reads the session again instead of the plan, so the lines show what was really
  // stored.
  const Json before = exportDocument(session);
  importDocument(session, plan);
  return diffDocuments(before, exportDocument(session));
}

namespace {

std::string shown(const Json& value) { return value.is_null() ? std::string("(none)") : value.dump(); }

// Gives a null Json for a missing field or a parent that is no object, so lookups can be nested
// without checks: a document without "settings" compares as if each setting were absent.
Json fieldOf(const Json& object, const std::string& name) {
  return object.is_object() && object.contains(name) ? object[name] : Json();
}

// The lines for the fields that differ, in the order of `x`, then those
// that only `y` has.
void compareFields(std::vector<std::string>& out, const std::string& prefix, const Json& x, const Json& y,
                   std::initializer_list<const char*> skipped) {
  std::vector<std::string> keys;
  for (const Json* object : {&x, &y}) {
    if (!object->is_object()) continue;
    for (const auto& item : object->items()) {
      const std::string& key = item.key();
      const bool skip = std::any_of(skipped.begin(), skipped.end(), [&](const char* s) { return key == s; });
      // A key that both objects have is listed once, at its place in x. The result is lines such
      // as "resource GPIB0::1::INSTR.enabled: 1 -> 0".
      if (!skip && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
  }
  for (const std::string& key : keys) {
    const Json a = fieldOf(x, key);
    const Json b = fieldOf(y, key);
    if (a != b) out.push_back(prefix + key + ": " + shown(a) + " -> " + shown(b));
  }
}

// The resources of a document by name, a name that comes again numbered
// by its place ("GPIB0::1::INSTR (entry 2)").
std::map<std::string, Json> resourcesByName(const Json& doc) {
  std::map<std::string, Json> out;
  std::map<std::string, int> seen;
  for (const Json& r : fieldOf(doc, "resources")) {
    const std::string name = bytesOf(fieldOf(r, "name")).value_or("");
    // Repeats are paired by their count, not by content. If a holds a name twice and b once, the
    // first two are compared and the second of a is reported as removed, with "(entry 2)".
    const int n = ++seen[name];
    out.emplace(n == 1 ? name : name + " (entry " + std::to_string(n) + ")", r);
  }
  return out;
}

// As a set of pairs, this ignores order and repeats. A changed alias therefore shows as one entry
// removed and one added.
std::set<std::pair<std::string, std::string>> aliasOnlyEntries(const Json& doc) {
  std::set<std::pair<std::string, std::string>> out;
  for (const Json& r : fieldOf(doc, "alias_only")) {
    out.emplace(bytesOf(fieldOf(r, "name")).value_or(""), bytesOf(fieldOf(r, "alias")).value_or(""));
  }
  return out;
}

// A board's flag in a document; a board it does not hold is flagged, as
// the library reads it.
bool boardFlag(const Json& doc, const std::string& board) {
  const Json flag = fieldOf(fieldOf(doc, "boards"), board);
  return !flag.is_boolean() || flag.get<bool>();
}

}  // namespace

// Reports settings, then boards, resources and alias-only entries. The position of an entry in its
// list is not compared, so moving one resource past another gives no line.
std::vector<std::string> diffDocuments(const Json& a, const Json& b) {
  std::vector<std::string> out;
  for (const Setting& s : kSettings) {
    const Json x = fieldOf(fieldOf(a, "settings"), documentName(s));
    const Json y = fieldOf(fieldOf(b, "settings"), documentName(s));
    if (x != y) out.push_back("settings." + documentName(s) + ": " + shown(x) + " -> " + shown(y));
  }
  // Boards of either document, kept as numbers so that 2 is reported before 10, which text keys
  // would reverse.
  std::set<std::uint32_t> boards;
  for (const Json* doc : {&a, &b}) {
    const Json held = fieldOf(*doc, "boards");
    if (!held.is_object()) continue;
    for (const auto& item : held.items()) {
      if (const auto n = parseNumber(item.key())) boards.insert(*n);
    }
  }
  for (const std::uint32_t board : boards) {
    const std::string key = std::to_string(board);
    // An unheld board reads as true. If a lacks board 3 and b holds it as false, the line is
    // "boards.3: true -> false"; if b holds it as true, there is none.
    const bool x = boardFlag(a, key);
    const bool y = boardFlag(b, key);
    if (x != y) out.push_back("boards." + key + ": " + (x ? "true" : "false") + " -> " + (y ? "true" : "false"));
  }
  const auto x = resourcesByName(a);
  const auto y = resourcesByName(b);
  for (const auto& [name, r] : x) {
    if (y.count(name) == 0) out.push_back("- resource " + name);
  }
  for (const auto& [name, r] : y) {
    const auto it = x.find(name);
    if (it == x.end()) {
      out.push_back("+ resource " + name);
      continue;
    }
    // The name is already the key of the match, and "serial" is left to the next call, which
    // compares it field by field instead of printing two whole objects.
    compareFields(out, "resource " + name + ".", it->second, r, {"name", "serial"});
    compareFields(out, "resource " + name + ".serial.", fieldOf(it->second, "serial"), fieldOf(r, "serial"), {});
  }
  const auto p = aliasOnlyEntries(a);
  const auto q = aliasOnlyEntries(b);
  for (const auto& [name, alias] : p) {
    if (q.count({name, alias}) == 0) out.push_back("- alias-only " + name + " (alias " + alias + ")");
  }
  for (const auto& [name, alias] : q) {
    if (p.count({name, alias}) == 0) out.push_back("+ alias-only " + name + " (alias " + alias + ")");
  }
  return out;
}

}  // namespace admin
