// SPDX-License-Identifier: MIT
#include "admin/session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "admin/new_file.h"
#include "config/tool_access.h"

namespace admin {

std::string describeStatus(std::int32_t status) {
  switch (status) {
    case CFG_SUCCESS:
      return "success";
    case CFG_ERR_OPEN:
      return "its path is too long";
    case CFG_ERR_INVALID_RSRC_NAME:
      return "a resource name is not valid";
    case CFG_ERR_INVALID_ARG:
      return "an argument is not valid";
    case CFG_ERR_INVALID_ITEM:
      return "no such item";
    case CFG_ERR_NO_RESOURCES:
      return "no resources";
    case CFG_ERR_SAVE:
      return "the file could not be written";
    case CFG_ERR_INVALID_HANDLE:
      return "no open configuration";
    case CFG_ERR_NO_MEMORY:
      return "out of memory";
    default:
      return "error " + std::to_string(status);
  }
}

ConfigLocation machineLocation() {
  std::string path;
  config::PathSource from = config::PathSource::Default;
  std::string ignoredType;
  if (!config::machinePath(path, from, &ignoredType)) {
    throw Error("the configuration path is longer than 127 bytes");
  }
  static constexpr const char* kSources[] = {
      "registry value VXIPNPPATH", "environment variable VXIPNPPATH", "built-in default",
      "built-in default: the environment variable VXIPNPPATH is set but empty, which counts as not set here"};
  std::string source = kSources[static_cast<int>(from)];
  if (!ignoredType.empty()) {
    source += "; the registry value VXIPNPPATH is of type " + ignoredType + ", not a string, so it counts as absent";
  }
  return {path, source};
}

Session::Session(const Target& target, Access access) {
  const std::optional<std::string>& file = target.file;
  path_ = file ? *file : machineLocation().path;
  const bool reads = access == Access::Read || access == Access::Inspect;
  const bool missing = !config::pathExists(path_);
  // A mistyped --file must not quietly become a new configuration; refused
  // before anything is opened, so that not even a lock file is left.
  if (!reads && file && !target.create && missing) throw Error(path_ + " does not exist (--create makes it)");
  // The lock is taken at the save, never while the command reads and plans.
  lockAtSave_ = access == Access::Rewrite;
  std::int32_t status = CFG_ERR_OPEN;
  if (file || access == Access::Rewrite) {
    status = config::codeOf(config::openConfigAt(path_.c_str(), &handle_));
  } else {
    status = cfgOpenIni(0, &handle_);
  }
  if (status != CFG_SUCCESS) throw Error("could not open the configuration " + path_ + ": " + describeStatus(status));
  loaded_ = config::loadStateOf(handle_);
  if (loaded_.refused) {
    const std::string what = "cannot read " + path_ + ": " + loaded_.reason;
    if (!reads) {
      // The destructor does not run for a constructor that throws.
      config::discardConfig(handle_);
      handle_ = nullptr;
      throw Error(what + "; leaving it as it is");
    }
    if (access == Access::Read) readNotice_ = what + "; showing the defaults";
  } else if (!loaded_.existed && access == Access::Read) {
    readNotice_ = path_ + " does not exist; these are the defaults";
  }
}

Session::Session(CfgHandle* borrowed, std::string path)
    : handle_(borrowed), path_(std::move(path)), loaded_(config::loadStateOf(borrowed)), owned_(false) {}

Session::~Session() {
  if (owned_) config::discardConfig(handle_);
}

void Session::check(std::int32_t status, const std::string& what) const {
  if (status != CFG_SUCCESS) throw Error(what + ": " + describeStatus(status));
}

std::optional<std::uint32_t> Session::setting(std::int32_t item) const {
  // The library leaves the caller's value alone for an absent key, so two
  // different presets that both survive mean the key is not there.
  std::uint32_t low = 0;
  std::uint32_t high = 0xFFFFFFFFu;
  check(cfgGetConfigItem(handle_, item, &low), "could not read a setting");
  check(cfgGetConfigItem(handle_, item, &high), "could not read a setting");
  if (low == 0 && high == 0xFFFFFFFFu) return std::nullopt;
  return low;
}

void Session::setSetting(std::int32_t item, std::uint32_t value) {
  check(cfgSetConfigItem(handle_, item, value), "could not set the setting");
}

bool Session::boardFlag(std::uint32_t board) const {
  std::uint32_t value = board & 0xFFFFu;
  check(cfgGetConfigItem(handle_, CFG_ITEM_BOARD, &value), "could not read the board");
  return (value & 0xFFFF0000u) != 0;
}

void Session::setBoardFlag(std::uint32_t board, bool flagged) {
  const std::uint32_t value = (board & 0xFFFFu) | (flagged ? 0xFFFF0000u : 0u);
  check(cfgSetConfigItem(handle_, CFG_ITEM_BOARD, value), "could not set the board");
}

void Session::replaceResources(std::vector<CfgRsrcRecord> records) {
  CfgRsrcList list{static_cast<std::uint32_t>(records.size()), records.empty() ? nullptr : records.data()};
  const std::int32_t status = cfgSetConfigItem(handle_, CFG_ITEM_RESOURCES, &list);
  // What the list is refused for came from the file: the commands check
  // what they add. Removing such entries one by one would only meet the
  // next, so repair, which removes them all at once, is the way out.
  std::string refused;
  const auto tell = [&refused](const std::string& what) { refused += (refused.empty() ? "" : ", ") + what; };
  if (status == CFG_ERR_INVALID_RSRC_NAME) {
    for (const CfgRsrcRecord& r : records) {
      if (cfgIsValidRsrcName(r.name) != CFG_RSRC_INVALID) continue;
      const std::string where = r.aliasOnly != 0 ? " in the alias list" : "";
      tell(r.name[0] == '\0' ? "an entry without a name" + where : std::string(r.name) + where);
    }
    if (!refused.empty()) {
      throw Error("the configuration holds entries that are not a valid resource name: " + refused +
                  " (no list can be written back with them; iniconf repair removes them)");
    }
  }
  if (status == CFG_ERR_INVALID_ARG) {
    for (const CfgRsrcRecord& r : records) {
      if (r.aliasOnly == 0 && cfgIsValidRsrcName(r.name) == CFG_RSRC_ASRL && r.ifaceData.asrlAttrs == nullptr) {
        tell(r.name);
      }
    }
    if (!refused.empty()) {
      throw Error("the configuration holds serial names in another table: " + refused +
                  " (no list can be written back with them; iniconf repair moves them)");
    }
  }
  check(status, "could not write the resources");
}

void Session::addResource(const CfgRsrcRecord& record) {
  check(cfgSetConfigItem(handle_, CFG_ITEM_ADD_RESOURCE, &record), "could not add the resource");
}

namespace {

bool sameText(const char (&a)[CFG_TEXT_SIZE], const char (&b)[CFG_TEXT_SIZE]) { return std::strcmp(a, b) == 0; }

// Whether item 7 would leave entry `a`, as the configuration holds it, as
// it is when given `b`, which goes to the table of its name.
bool sameEntry(const Resource& a, const Resource& b) {
  const CfgRsrcRecord& x = a.record;
  const CfgRsrcRecord& y = b.record;
  if (a.aliasOnly() != b.aliasOnly() || !sameText(x.name, y.name) || !sameText(x.alias, y.alias)) return false;
  if (a.aliasOnly()) return true;
  if (a.table != b.table || x.enabled != y.enabled) return false;
  if (a.table != CFG_RSRC_TCPIP && x.isStatic != y.isStatic) return false;  // TCPIP entries keep no flag
  if (a.table == CFG_RSRC_GPIB_VXI && x.ifaceData.address != y.ifaceData.address) return false;
  if (a.table != CFG_RSRC_ASRL) return true;
  const CfgAsrlAttrs& s = a.serial;
  const CfgAsrlAttrs& t = b.serial;
  return std::strcmp(s.systemName, t.systemName) == 0 && s.baudRate == t.baudRate && s.dataBits == t.dataBits &&
         s.parity == t.parity && s.stopBits == t.stopBits && s.flowCtrl == t.flowCtrl;
}

}  // namespace

std::vector<Resource> Session::fullList() const {
  // The list is got through item 7, as a program's read of it: the save
  // applies a list set later as its difference from the list read. The
  // entries are taken from a read of their own, with blocks of its own:
  // the library's blocks keep what an earlier read left for a number that
  // this file lacks.
  CfgRsrcList got{};
  const std::int32_t status = cfgGetConfigItem(handle_, CFG_ITEM_RESOURCES, &got);
  for (std::uint32_t i = 0; i < got.count; ++i) {
    // Cleared, as every reader of the library's blocks here leaves them.
    const CfgRsrcRecord& r = got.records[i];
    if (r.aliasOnly == 0 && cfgIsValidRsrcName(r.name) == CFG_RSRC_ASRL && r.ifaceData.asrlAttrs != nullptr) {
      *r.ifaceData.asrlAttrs = CfgAsrlAttrs{};
    }
  }
  std::free(got.records);
  if (status != CFG_SUCCESS && status != CFG_ERR_NO_RESOURCES) check(status, "could not read the resources");
  std::vector<Resource> list;
  try {
    for (const config::ListedRecord& r : config::readFullList(handle_)) list.push_back({r.record, r.serial, r.table});
  } catch (const std::bad_alloc&) {
    throw Error("could not read the resources: " + describeStatus(CFG_ERR_NO_MEMORY));
  }
  return list;
}

void Session::writeFullList(std::vector<Resource> list) {
  // Serial settings are an entry's own when it was read from the serial
  // table or is new (no table yet); a serial name read from another table
  // has none, and is refused below rather than given made-up ones.
  std::vector<bool> ownSerial;
  ownSerial.reserve(list.size());
  for (Resource& r : list) {
    ownSerial.push_back(r.table == CFG_RSRC_ASRL || r.table == CFG_RSRC_INVALID);
    r.table = r.aliasOnly() ? std::uint32_t{CFG_RSRC_INVALID} : cfgIsValidRsrcName(r.record.name);
  }
  const std::vector<Resource> now = fullList();
  if (std::equal(now.begin(), now.end(), list.begin(), list.end(), sameEntry)) return;
  std::vector<CfgRsrcRecord> records;
  records.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    records.push_back(list[i].record);
    if (list[i].table == CFG_RSRC_ASRL && ownSerial[i]) records.back().ifaceData.asrlAttrs = &list[i].serial;
  }
  replaceResources(std::move(records));
}

void Session::save() {
  if (!owned_) return;                            // the caller saves a handle it keeps
  if (!config::documentChanged(handle_)) return;  // released unsaved by the destructor
  if (!loaded_.existed) {
    if (const auto problem = newDirectoriesProblem(path_)) throw Error("could not save " + path_ + ": " + *problem);
  }
  if (lockAtSave_) lockForSave();
  CfgHandle* handle = handle_;
  handle_ = nullptr;
  platform::IoError why;
  const std::int32_t status = config::codeOf(config::closeConfig(handle, &why));
  if (status == CFG_SUCCESS) return;
  // The system's reason where the library kept one: the step and its error.
  throw Error("could not save " + path_ + ": " + (why.failed() ? why.text() : describeStatus(status)));
}

void Session::lockForSave() {
  if (locked_ || !owned_) return;
  bool unchanged = false;
  platform::IoError lockError;
  if (config::holdSaveLock(handle_, unchanged, &lockError) != config::Status::Ok) {
    throw Error("could not lock " + path_ + ": " + lockError.text());
  }
  locked_ = true;
  if (!unchanged) throw FileChanged(path_);
}

}  // namespace admin
