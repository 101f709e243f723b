// SPDX-License-Identifier: MIT
#include "commands.h"

#include <algorithm>
#include <iostream>

#include "admin/document_input.h"
#include "admin/resource_edits.h"
#include "admin/settings.h"
#include "admin/transfer.h"
#include "admin/views.h"
#include "config/tool_access.h"
#include "format.h"
#include "iniconf.h"
#include "session.h"
#include "suggest.h"

namespace tool {

using admin::interfaceName;
using admin::kSettings;
using admin::Setting;

namespace {

const Setting& settingNamed(const std::string& name) {
  const Setting* s = admin::findSetting(name);
  if (s == nullptr) {
    std::vector<std::string> names;
    for (const Setting& known : kSettings) names.emplace_back(known.name);
    throw ToolError(
        "no such setting: " + name + didYouMean(closeWords(name, names)) + " (iniconf get --list names them)", 2);
  }
  return *s;
}

std::uint32_t numberOf(const std::string& text, const char* what) {
  const auto n = admin::parseNumber(text);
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

// The lines of changes, as text or as {"changes": [...]} (--json).
void printChanges(const std::vector<std::string>& changes, bool json, const char* none) {
  if (json) {
    Json out = Json::object();
    out["changes"] = changes;
    std::cout << out.dump(2) << '\n';
    return;
  }
  for (const std::string& line : changes) std::cout << line << '\n';
  if (changes.empty() && none != nullptr) std::cout << none << '\n';
}

// The session of a command that writes. A dry run plans the change as the
// command does, then prints what it would change in the file instead of
// saving: it opens the file as a rewrite does (no lock until a save, which
// never comes), so that it makes nothing, not even a lock file.
class Change {
 public:
  Change(const Globals& globals, Access access, bool dryRun)
      : session_(globals, dryRun ? Access::Rewrite : access), dryRun_(dryRun) {
    if (dryRun_) before_ = admin::exportDocument(session_);
  }
  Session& session() { return session_; }
  // Saves the change, or for a dry run prints it; true when it was saved.
  bool finish() {
    if (!dryRun_) {
      session_.save();
      return true;
    }
    printChanges(admin::diffDocuments(before_, admin::exportDocument(session_)), false, "no changes");
    return false;  // released without saving
  }

 private:
  Session session_;
  bool dryRun_;
  Json before_;
};

// Notes on what a command did beyond the plain request, printed once it
// has saved.
void printNotes(const admin::Notes& notes) {
  for (const std::string& note : notes) std::cout << note << '\n';
}

}  // namespace

ReadSession::ReadSession(const Globals& globals) : Session(globals, Access::Read) {
  if (readNotice()) std::cerr << *readNotice() << '\n';
}

int runPath(const Globals& globals, bool json) {
  const ConfigLocation location = globals.file ? ConfigLocation{*globals.file, "--file"} : machineLocation();
  if (json) {
    Json out = Json::object();
    out["path"] = location.path;
    out["source"] = location.source;
    out["exists"] = config::pathExists(location.path);
    std::cout << out.dump(2) << '\n';
    return 0;
  }
  std::cout << location.path << "\n  (from " << (globals.file ? "" : "the ") << location.source << ")\n  "
            << (config::pathExists(location.path) ? "exists" : "does not exist") << '\n';
  return 0;
}

int runShow(const Globals& globals, const Output& output) {
  const ReadSession session(globals);
  if (output.json) {
    std::cout << admin::showJson(session).dump(2) << '\n';
    return 0;
  }
  const admin::BoardsView boards = admin::boardsView(session);
  std::cout << "Configuration " << session.path() << "\n\nSettings\n";
  Table settings({"SETTING", "VALUE"});
  for (const Setting& s : kSettings) {
    const auto value = session.setting(s.item);
    settings.add({s.name, value ? std::to_string(*value) : "(not set)"});
  }
  settings.print(std::cout, "  ", !output.noHeader);
  std::cout << "\nGPIB boards 0-" << admin::kShownBoards - 1;
  for (const std::uint32_t board : boards.pastDefaults) {
    std::cout << (board == boards.pastDefaults.front() ? " and " : ", ") << board;
  }
  if (boards.cleared.empty()) {
    std::cout << ": all flagged\n";
  } else {
    std::cout << ": all flagged but";
    for (const std::uint32_t board : boards.cleared) std::cout << ' ' << board;
    std::cout << '\n';
  }
  printResources(session.fullList(), config::tableOrder(), true, !output.noHeader);
  return 0;
}

int runGetList() {
  Table table({"SETTING", "ITEM", "MEANING"});
  for (const Setting& s : kSettings) table.add({s.name, std::to_string(s.item), s.meaning});
  table.print(std::cout, "");
  return 0;
}

int runGet(const Globals& globals, const std::string& name, bool json) {
  const Setting& setting = settingNamed(name);
  const ReadSession session(globals);
  const auto value = session.setting(setting.item);
  if (json) {
    Json out = Json::object();
    out["setting"] = setting.name;
    out["item"] = setting.item;
    out["value"] = value ? Json(*value) : Json(nullptr);
    std::cout << out.dump(2) << '\n';
    return value ? 0 : 1;
  }
  // As `git config` does: nothing printed and status 1 for a setting the
  // file does not hold, so that a script can tell it from any value.
  if (!value) return 1;
  std::cout << *value << '\n';
  return 0;
}

int runSet(const Globals& globals, const std::string& name, const std::string& text, bool dryRun) {
  const Setting& setting = settingNamed(name);
  const std::uint32_t value = numberOf(text, "the value");
  Change change(globals, Access::Write, dryRun);
  change.session().setSetting(setting.item, value);
  change.finish();
  return 0;
}

int runBoard(const Globals& globals, const std::string& boardText, const std::optional<std::string>& state,
             bool dryRun) {
  const std::uint32_t board = numberOf(boardText, "the board number");
  if (board > 0xFFFFu) throw ToolError("the board number must be below 65536: " + boardText, 2);
  if (state && *state != "on" && *state != "off") throw ToolError("the board state is on or off: " + *state, 2);
  if (!state) {
    const ReadSession session(globals);
    std::cout << (session.boardFlag(board) ? "on" : "off") << '\n';
    return 0;
  }
  Change change(globals, Access::Write, dryRun);
  change.session().setBoardFlag(board, *state == "on");
  change.finish();
  return 0;
}

int runList(const Globals& globals, const std::string& which, const Output& output) {
  const std::vector<std::uint32_t> tables = admin::listedTables(which);
  const bool all = which == "all";
  const ReadSession session(globals);
  const std::vector<Resource> list = admin::listedResources(session, tables, all);
  if (output.json) {
    std::cout << admin::resourcesJson(list).dump(2) << '\n';
  } else {
    printResources(list, tables, all, !output.noHeader);
  }
  return 0;
}

int runListNames(const Globals& globals, const std::string& which, bool aliases) {
  const std::vector<std::uint32_t> tables = admin::listedTables(which);
  const bool all = which == "all";
  const ReadSession session(globals);
  for (const Resource& r : admin::listedResources(session, tables, all)) {
    const char* text = aliases ? r.record.alias : r.record.name;
    if (text[0] != '\0') std::cout << text << '\n';
  }
  return 0;
}

int runAdd(const Globals& globals, const AddOptions& o, bool dryRun) {
  // Checked before the file is opened: a command that cannot be carried
  // out leaves nothing behind.
  const Resource added = admin::newResource(o);
  Change change(globals, Access::Rewrite, dryRun);
  const admin::Notes notes = admin::add(change.session(), added, o.force);
  if (change.finish()) printNotes(notes);
  return 0;
}

int runRemove(const Globals& globals, const std::string& nameOrAlias, bool dryRun) {
  Change change(globals, Access::Rewrite, dryRun);
  admin::remove(change.session(), nameOrAlias);
  change.finish();
  return 0;
}

int runAlias(const Globals& globals, const std::string& name, const std::string& alias, bool force, bool dryRun) {
  admin::checkAliasRequest(name, alias);
  Change change(globals, Access::Rewrite, dryRun);
  const admin::Notes notes = admin::setAlias(change.session(), name, alias, force);
  if (change.finish()) printNotes(notes);
  return 0;
}

int runUnalias(const Globals& globals, const std::string& alias, bool dryRun) {
  Change change(globals, Access::Rewrite, dryRun);
  admin::removeAlias(change.session(), alias);
  change.finish();
  return 0;
}

int runResolve(const Globals& globals, const std::string& alias, bool json) {
  const ReadSession session(globals);
  const std::vector<std::string> names = admin::resolve(session, alias);
  if (json) {
    // Every name that has the alias: one when it resolves.
    Json out = Json::object();
    out["alias"] = alias;
    out["names"] = names;
    std::cout << out.dump(2) << '\n';
    return names.size() == 1 ? 0 : 1;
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

int runEdit(const Globals& globals, const EditOptions& o, bool dryRun) {
  Change change(globals, Access::Rewrite, dryRun);
  admin::edit(change.session(), o);
  change.finish();
  return 0;
}

int runExport(const Globals& globals) {
  const ReadSession session(globals);
  std::cout << admin::exportDocument(session).dump(2) << '\n';
  return 0;
}

int runImport(const Globals& globals, const std::string& source, bool dryRun, bool json) {
  const Json document = admin::readDocument(source);
  const admin::ImportPlan plan = admin::checkDocument(document);
  // Planned on the file as read, without the lock; the save takes it, and
  // the import is planned again on a file that another program saved
  // meanwhile. A dry run writes nothing, so it takes no lock at all.
  return replanned([&] {
    Session session(globals, dryRun ? Access::Write : Access::Rewrite);
    if (dryRun) {
      // What the import would change, read back as the library holds it.
      printChanges(admin::importChanges(session, plan), json, "no changes");
      return 0;  // the session is released without saving
    }
    admin::importDocument(session, plan);
    session.save();
    return 0;
  });
}

int runDiff(const std::string& a, const std::string& b, bool json) {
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
    // A file it cannot compare fails as a missing one does, not as a
    // difference (1).
    try {
      documents.push_back(admin::comparedDocument(session));
    } catch (const admin::Error& e) {
      std::cerr << "iniconf: " << e.what() << '\n';
      return 2;
    }
  }
  const std::vector<std::string> changes = admin::diffDocuments(documents[0], documents[1]);
  printChanges(changes, json, nullptr);
  return changes.empty() ? 0 : 1;
}

int runCheck(const std::vector<std::string>& given, bool json) {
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
  Json checked = Json::array();
  for (const std::string& name : names) {
    const std::uint32_t type = cfgIsValidRsrcName(name.c_str());
    if (json) {
      Json j = Json::object();
      j["name"] = name;
      j["interface"] = interfaceName(type);
      j["valid"] = type != CFG_RSRC_INVALID;
      checked.push_back(std::move(j));
    } else {
      std::cout << name << ": " << interfaceName(type) << '\n';
    }
    if (type == CFG_RSRC_INVALID) status = 1;
  }
  if (json) {
    Json out = Json::object();
    out["names"] = std::move(checked);
    std::cout << out.dump(2) << '\n';
  }
  return status;
}

}  // namespace tool
