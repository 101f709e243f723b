// SPDX-License-Identifier: MIT
#include "file_commands.h"

#include <iostream>
#include <memory>

#include "admin/backup.h"
#include "admin/lint.h"
#include "admin/repair.h"
#include "config/tool_access.h"
#include "format.h"
#include "platform/platform.h"
#include "session.h"

namespace tool {

using admin::describeStatus;

namespace {

constexpr int kUnreadable = 2;

struct Discard {
  void operator()(CfgHandle* handle) const { config::discardConfig(handle); }
};

// The file's bytes, read as the library reads it; none, with the reason
// told, when it cannot be read.
std::optional<std::string> readConfiguration(const std::string& path) {
  CfgHandle* opened = nullptr;
  const std::int32_t status = config::codeOf(config::openConfigAt(path.c_str(), &opened));
  const std::unique_ptr<CfgHandle, Discard> handle(opened);
  if (status != CFG_SUCCESS) {
    std::cerr << "iniconf: cannot read " << path << ": " << describeStatus(status) << '\n';
    return std::nullopt;
  }
  const config::LoadState loaded = config::loadStateOf(handle.get());
  if (!loaded.existed || loaded.refused) {
    std::cerr << "iniconf: cannot read " << path << ": " << (loaded.refused ? loaded.reason : "it does not exist")
              << '\n';
    return std::nullopt;
  }
  return std::string(config::loadedText(handle.get()));
}

// The file's bytes as they are now, read by the library's reader, which
// takes a path of any name the library does.
std::string readBack(const std::string& path) {
  std::string text;
  platform::IoError ignored;
  platform::current().readFile(path, text, ignored);
  return text;
}

}  // namespace

int runLint(const Globals& globals, bool json) {
  const std::string path = globals.file ? *globals.file : machineLocation().path;
  const std::optional<std::string> bytes = readConfiguration(path);
  if (!bytes) return kUnreadable;
  const std::vector<admin::Finding> findings = admin::lintText(*bytes);
  bool found = false;
  for (const admin::Finding& f : findings) found = found || f.severity != admin::Severity::Info;
  if (json) {
    Json list = Json::array();
    for (const admin::Finding& f : findings) {
      Json j = Json::object();
      j["line"] = f.line;
      j["severity"] = admin::severityName(f.severity);
      j["kind"] = f.kind;
      j["message"] = f.message;
      list.push_back(std::move(j));
    }
    Json out = Json::object();
    out["file"] = path;
    out["findings"] = std::move(list);
    std::cout << out.dump(2) << '\n';
  } else {
    for (const admin::Finding& f : findings) {
      std::cout << path << ':' << f.line << ": " << admin::severityName(f.severity) << ": " << f.message << '\n';
    }
  }
  return found ? 1 : 0;
}

// What repair did or would do, as JSON: the file, each change with its
// line, whether the file was written and where the old one was kept.
void printRepairJson(const std::string& path, const std::vector<admin::RepairStep>& steps, bool written,
                     const std::string& copy) {
  Json changes = Json::array();
  for (const admin::RepairStep& s : steps) {
    Json j = Json::object();
    j["line"] = s.line;
    j["what"] = s.what;
    changes.push_back(std::move(j));
  }
  Json out = Json::object();
  out["file"] = path;
  out["changes"] = std::move(changes);
  out["written"] = written;
  out["backup"] = copy.empty() ? Json(nullptr) : Json(copy);
  std::cout << out.dump(2) << '\n';
}

int runRepair(const Globals& globals, bool dryRun, bool backup, bool json) {
  // The mended text is planned on the bytes read, without the lock, which
  // a large file would hold for as long as the plan takes; the lock is
  // taken for the save only, and the text planned again when the file is
  // no longer the one read.
  return replanned([&] {
    Session session(globals, dryRun ? Access::Write : Access::Rewrite);
    if (!config::loadStateOf(session.handle()).existed) {
      if (json) {
        printRepairJson(session.path(), {}, false, "");
      } else {
        std::cout << session.path() << " does not exist; nothing to repair\n";
      }
      return 0;
    }
    const admin::Repaired repaired = admin::repairText(config::loadedText(session.handle()));
    const auto tell = [&](bool written, const std::string& copy) {
      if (json) return printRepairJson(session.path(), repaired.steps, written, copy);
      for (const admin::RepairStep& s : repaired.steps) std::cout << "line " << s.line << ": " << s.what << '\n';
      if (!copy.empty()) std::cout << "kept the old file as " << copy << '\n';
    };
    if (repaired.steps.empty()) {
      if (json) {
        tell(false, "");
      } else {
        std::cout << "nothing to repair\n";
      }
      return 0;
    }
    if (dryRun) {
      tell(false, "");
      return 0;  // the session is released without saving
    }
    session.lockForSave();
    // Under the lock, so that the copy is of the bytes repaired.
    const std::string copy = backup ? admin::keepBackup(session.path(), config::loadedText(session.handle())) : "";
    if (!config::replaceText(session.handle(), repaired.text)) {
      throw ToolError("could not repair " + session.path() + ": out of memory");
    }
    session.save();
    tell(true, copy);
    // A program that writes the file without the lock (an editor) could
    // have saved meanwhile, and the library then keeps its file.
    if (readBack(session.path()) != repaired.text) {
      throw ToolError(session.path() + " was changed by another program while it was repaired; run repair again");
    }
    return 0;
  });
}

}  // namespace tool
