/*
 * Turns an open configuration into a JSON document and back, and compares two such documents. An
 * import has two stages: planOf() checks the whole document and gathers its values in a Plan, and
 * only then does importDocument() hand them to the session, so that a faulty document throws
 * before anything is set. checkDocument() runs the first stage alone. exportDocument() builds the
 * parts that planOf() reads, so the two must change together. Nothing is saved here: after an
 * import the caller still has to call the session's save().
 */
#include "transfer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "alias_rules.h"
#include "config/tool_access.h"
#include "serial_words.h"
#include "settings.h"

namespace tool {
namespace {

constexpr std::size_t kMaxText = CFG_TEXT_SIZE - 1;

// Settings by their names in the document: the tool's names, snake_case.
std::string documentName(const Setting& s) {
  std::string name = s.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// The path says where the fault lies, with $ for the document, as in $.resources[0].name. Callers
// count on this never returning: they go on to use the value they tested without an else.
[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw ToolError("not a configuration document: " + path + ": " + why);
}

void onlyFields(const Json& object, const std::string& path, std::initializer_list<const char*> fields) {
  if (!object.is_object()) refuse(path, "expected an object");
  for (const auto& item : object.items()) {
    const std::string key = item.key();
    // A misspelt field stops the import; passed over, it would leave its default to take effect
    // unnoticed.
    if (std::none_of(fields.begin(), fields.end(), [&](const char* f) { return key == f; })) {
      refuse(path + "." + key, "unknown field");
    }
  }
}

std::uint32_t number(const Json& object, const char* field, const std::string& path, std::uint32_t absent = 0) {
  if (!object.contains(field)) return absent;
  const Json& value = object[field];
  // Negative numbers and fractions fail the type test. The size is tested on 64 bits, since
  // 4294967296 read straight into 32 would come out as 0.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xFFFFFFFFu) {
    refuse(path + "." + field, "expected an unsigned 32-bit number");
  }
  return value.get<std::uint32_t>();
}

// With required set, the field only has to be there: an empty string passes. An absent optional
// field gives an empty string too.
std::string text(const Json& object, const char* field, const std::string& path, bool required) {
  if (!object.contains(field)) {
    if (required) refuse(path + "." + field, "missing");
    return {};
  }
  const Json& value = object[field];
  if (!value.is_string()) refuse(path + "." + field, "expected a string");
  const std::string s = value.get<std::string>();
  if (s.size() > kMaxText) refuse(path + "." + field, "longer than 127 characters");
  return s;
}

// Relies on s having come from text(), whose limit leaves room for the terminating null.
void copy(char (&field)[CFG_TEXT_SIZE], const std::string& s) { std::memcpy(field, s.c_str(), s.size() + 1); }

void checkAliasText(const std::string& alias, const std::string& path) {
  if (const auto problem = aliasProblem(alias)) refuse(path, *problem);
}

// What a document asks for, checked.
struct Plan {
  std::vector<std::pair<std::int32_t, std::uint32_t>> settings;
  std::vector<std::pair<std::uint32_t, bool>> boards;
  // Serial records point into blocks. Moving a Plan keeps those elements where they are, but the
  // records of a copied Plan would still point into the original's blocks.
  std::vector<CfgRsrcRecord> records;
  std::vector<CfgAsrlAttrs> blocks;  // one per record, for the serial ones
};

Plan planOf(const Json& doc) {
  Plan plan;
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
      // The number must print back as the same key, so "07" is refused and no board can appear
      // under two spellings. The limit is 0xFFFF because setBoardFlag() keeps only 16 bits.
      if (!n || *n > 0xFFFFu || std::to_string(*n) != board) refuse("$.boards." + board, "expected a board number");
      if (!flag.is_boolean()) refuse("$.boards." + board, "expected true or false");
      plan.boards.emplace_back(*n, flag.get<bool>());
    }
  }
  const auto list = [&](const char* field) -> const Json* {
    if (!doc.contains(field)) return nullptr;
    if (!doc[field].is_array()) refuse(std::string("$.") + field, "expected an array");
    return &doc[field];
  };
  std::size_t total = 0;
  if (const Json* r = list("resources")) total += r->size();
  if (const Json* a = list("alias_only")) total += a->size();
  plan.records.reserve(total);
  // Sized in full before the first record is made, because serial records keep the addresses of
  // these elements and later growth would move them. 3 resources and 2 alias-only entries make 5
  // blocks.
  plan.blocks.resize(total);
  if (const Json* resources = list("resources")) {
    for (std::size_t i = 0; i < resources->size(); ++i) {
      const std::string path = "$.resources[" + std::to_string(i) + "]";
      const Json& r = (*resources)[i];
      onlyFields(r, path, {"name", "alias", "enabled", "static", "address", "serial"});
      CfgRsrcRecord record{};
      const std::string name = text(r, "name", path, true);
      const std::uint32_t type = cfgIsValidRsrcName(name.c_str());
      if (type == CFG_RSRC_INVALID) refuse(path + ".name", "not a valid resource name: " + name);
      copy(record.name, name);
      const std::string alias = text(r, "alias", path, false);
      checkAliasText(alias, path + ".alias");
      copy(record.alias, alias);
      record.enabled = number(r, "enabled", path, 1);
      record.isStatic = number(r, "static", path);
      if (r.contains("address")) {
        if (type != CFG_RSRC_GPIB_VXI) refuse(path + ".address", "only a GPIB-VXI resource has an address");
        record.ifaceData.address = number(r, "address", path);
      }
      if (r.contains("serial") && type != CFG_RSRC_ASRL) refuse(path + ".serial", "only an ASRL resource has one");
      if (type == CFG_RSRC_ASRL) {
        const std::string sp = path + ".serial";
        // A serial resource without this object takes the same steps with an empty one and so gets
        // the defaults: an empty system name, then 9600, 8, 0, 10 and 0.
        const Json serial = r.contains("serial") ? r["serial"] : Json::object();
        onlyFields(serial, sp, {"system_name", "baud_rate", "data_bits", "parity", "stop_bits", "flow_control"});
        // The index this record will have after the push_back below, so block i belongs to record
        // i. The blocks of other records stay unused.
        CfgAsrlAttrs& a = plan.blocks[plan.records.size()];
        copy(a.systemName, text(serial, "system_name", sp, false));
        a.baudRate = number(serial, "baud_rate", sp, 9600);
        a.dataBits = number(serial, "data_bits", sp, 8);
        a.parity = number(serial, "parity", sp);
        a.stopBits = number(serial, "stop_bits", sp, 10);
        a.flowCtrl = number(serial, "flow_control", sp);
        record.ifaceData.asrlAttrs = &a;
      }
      plan.records.push_back(record);
    }
  }
  if (const Json* aliasOnly = list("alias_only")) {
    for (std::size_t i = 0; i < aliasOnly->size(); ++i) {
      const std::string path = "$.alias_only[" + std::to_string(i) + "]";
      const Json& r = (*aliasOnly)[i];
      onlyFields(r, path, {"name", "alias"});
      CfgRsrcRecord record{};
      const std::string name = text(r, "name", path, true);
      if (cfgIsValidRsrcName(name.c_str()) == CFG_RSRC_INVALID) {
        refuse(path + ".name", "not a valid resource name: " + name);
      }
      const std::string alias = text(r, "alias", path, true);
      // text() lets an empty string through for a required field, so emptiness needs its own test.
      if (alias.empty()) refuse(path + ".alias", "an alias-only entry needs its alias");
      checkAliasText(alias, path + ".alias");
      copy(record.name, name);
      copy(record.alias, alias);
      record.enabled = 1;
      record.aliasOnly = 1;
      plan.records.push_back(record);
    }
  }
  return plan;
}

}  // namespace

Json exportDocument(const Session& session) {
  // Each part is made on its own and placed last: the document keeps its
  // fields in order, and a reference into it would not survive the next.
  Json settings = Json::object();
  for (const Setting& s : kSettings) {
    // A setting the file lacks is left out rather than written as 0, so that importing the
    // document does not set it.
    if (const auto value = session.setting(s.item)) settings[documentName(s)] = *value;
  }
  // The boards the file holds, in number order.
  Json boards = Json::object();
  for (const std::uint32_t board : config::boardsHeld(session.handle())) {
    boards[std::to_string(board)] = session.boardFlag(board);
  }
  Json resources = Json::array();
  Json aliasOnly = Json::array();
  for (const CfgRsrcRecord& r : session.resources(CFG_ITEM_RESOURCES)) {
    if (r.aliasOnly != 0) {
      Json entry = Json::object();
      entry["name"] = std::string(r.name);
      entry["alias"] = std::string(r.alias);
      aliasOnly.push_back(std::move(entry));
      continue;
    }
    Json j = Json::object();
    j["name"] = std::string(r.name);
    j["alias"] = std::string(r.alias);
    addEntryJson(j, r, cfgIsValidRsrcName(r.name));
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

void checkDocument(const Json& document) { (void)planOf(document); }

void importDocument(Session& session, const Json& document) {
  // Has to outlive replaceResources(): that gets a copy of the records, but the copied pointers
  // still lead into this plan's blocks.
  Plan plan = planOf(document);
  for (const auto& [item, value] : plan.settings) session.setSetting(item, value);
  for (const auto& [board, flag] : plan.boards) session.setBoardFlag(board, flag);
  // Settings and boards that the document leaves out are not touched, whereas the resources go
  // over as one whole new list, alias-only entries included.
  session.replaceResources(plan.records);
}

std::vector<std::string> diffDocuments(const Json& a, const Json& b) {
  std::vector<std::string> out;
  const auto show = [](const Json& v) { return v.is_null() ? std::string("(none)") : v.dump(); };
  const auto compareObjects = [&](const std::string& prefix, const Json& x, const Json& y) {
    std::set<std::string> keys;
    for (const auto& [k, v] : x.items()) {
      (void)v;
      keys.insert(k);
    }
    for (const auto& [k, v] : y.items()) {
      (void)v;
      keys.insert(k);
    }
    // The set joins the keys of both sides in sorted order, so the order within either object does
    // not matter. A key found on one side is compared with null and shows as, say, settings.x:
    // (none) -> 5.
    for (const std::string& k : keys) {
      const Json xv = x.contains(k) ? x[k] : Json();
      const Json yv = y.contains(k) ? y[k] : Json();
      if (xv != yv) out.push_back(prefix + k + ": " + show(xv) + " -> " + show(yv));
    }
  };
  // Returns a copy, so the result does not depend on the temporary that callers pass as empty.
  const auto field = [](const Json& doc, const char* name, const Json& empty) {
    return doc.contains(name) ? doc[name] : empty;
  };
  compareObjects("settings.", field(a, "settings", Json::object()), field(b, "settings", Json::object()));
  compareObjects("boards.", field(a, "boards", Json::object()), field(b, "boards", Json::object()));
  // Resources by name, in the order of `b`, then those only `a` has.
  const auto byName = [&](const Json& doc, const char* list) {
    std::map<std::string, Json> m;
    // The map sorts entries by name, and emplace keeps the first of several with the same name.
    for (const Json& r : field(doc, list, Json::array())) m.emplace(r.value("name", ""), r);
    return m;
  };
  for (const char* list : {"resources", "alias_only"}) {
    const auto x = byName(a, list);
    const auto y = byName(b, list);
    const std::string what = std::strcmp(list, "resources") == 0 ? "resource " : "alias-only ";
    for (const auto& [name, r] : x) {
      if (y.count(name) == 0) out.push_back("- " + what + name);
    }
    for (const auto& [name, r] : y) {
      const auto it = x.find(name);
      if (it == x.end()) {
        out.push_back("+ " + what + name);
        continue;
      }
      Json flatX = it->second;
      Json flatY = r;
      // The comparison goes one level deep, so a change to one serial field prints the whole
      // serial object, old and new.
      compareObjects(what + name + ".", flatX, flatY);
    }
  }
  return out;
}

}  // namespace tool
