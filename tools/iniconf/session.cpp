/*
 * Opens one configuration, reads and changes its items through a library handle, and turns failed
 * status codes into ToolErrors with readable text. The constructor chooses the path and the way of
 * opening, and the accessors then work on handle_. save() closes the handle and reports a failed
 * write, while a session destroyed without it passes the handle to discardConfig(), so changes
 * need a save() after them. That call comes last, as it leaves handle_ null.
 */
#include "session.h"

#include <cstdlib>
#include <iostream>

#include "config/tool_access.h"

namespace tool {

// Callers put the failed step and a colon before this phrase. An unlisted status keeps its number.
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
  if (!config::machinePath(path, from)) throw ToolError("the configuration path is longer than 127 characters");
  // The source that machinePath() reports is the index, so these texts must stay in the order of
  // PathSource's values.
  static constexpr const char* kSources[] = {
      "registry value VXIPNPPATH", "environment variable VXIPNPPATH", "built-in default",
      "built-in default: the environment variable VXIPNPPATH is set but empty, which counts as not set here"};
  return {path, kSources[static_cast<int>(from)]};
}

Session::Session(const Globals& globals, Access access) {
  const std::optional<std::string>& file = globals.file;
  path_ = file ? *file : machineLocation().path;
  // A mistyped --file must not quietly become a new configuration; refused
  // before anything is opened, so that not even a lock file is left.
  if (access != Access::Read && file && !globals.create && !config::pathExists(*file)) {
    throw ToolError(path_ + " does not exist (--create makes it)");
  }
  std::int32_t status = CFG_ERR_OPEN;
  platform::IoError lockError;
  // Only a rewrite asks for a held lock and passes lockError. With no file named, cfgOpenIni()
  // gets no path, and path_ then serves the messages.
  if (access == Access::Rewrite) {
    status = config::codeOf(config::openConfigAt(path_.c_str(), &handle_, config::OpenLock::Held, &lockError));
  } else if (file) {
    status = config::codeOf(config::openConfigAt(file->c_str(), &handle_));
  } else {
    status = cfgOpenIni(0, &handle_);
  }
  if (lockError.failed()) throw ToolError("could not lock " + path_ + ": " + lockError.text());
  if (status != CFG_SUCCESS)
    throw ToolError("could not open the configuration " + path_ + ": " + describeStatus(status));
  const config::LoadState loaded = config::loadStateOf(handle_);
  // A file that cannot be read still leaves a handle open. Reading goes on with the defaults, but
  // a writing access could end in a save over content that was never taken in, so it is refused.
  if (loaded.refused) {
    const std::string what = "cannot read " + path_ + ": " + loaded.reason;
    if (access != Access::Read) {
      // The destructor does not run for a constructor that throws.
      config::discardConfig(handle_);
      handle_ = nullptr;
      throw ToolError(what + "; leaving it as it is");
    }
    std::cerr << what << "; showing the defaults\n";
  } else if (!loaded.existed && access == Access::Read) {
    std::cerr << path_ << " does not exist; these are the defaults\n";
  }
}

Session::~Session() { config::discardConfig(handle_); }

void Session::check(std::int32_t status, const std::string& what) const {
  if (status != CFG_SUCCESS) throw ToolError(what + ": " + describeStatus(status));
}

std::optional<std::uint32_t> Session::setting(std::int32_t item) const {
  // The library leaves the caller's value alone for an absent key, so two
  // different presets that both survive mean the key is not there.
  std::uint32_t low = 0;
  std::uint32_t high = 0xFFFFFFFFu;
  check(cfgGetConfigItem(handle_, item, &low), "could not read a setting");
  check(cfgGetConfigItem(handle_, item, &high), "could not read a setting");
  // A stored 5 reads as 5 both times. A stored 0 gives 0 twice and a stored 0xFFFFFFFF gives
  // itself twice, so neither is mistaken for an absent key, which leaves both presets standing.
  if (low == 0 && high == 0xFFFFFFFFu) return std::nullopt;
  return low;
}

void Session::setSetting(std::int32_t item, std::uint32_t value) {
  check(cfgSetConfigItem(handle_, item, value), "could not set the setting");
}

bool Session::boardFlag(std::uint32_t board) const {
  // One word serves both ways: the board number goes in as the low 16 bits and the flag comes back
  // in the high 16. For board 3, 0xFFFF0003 means true and 0x00000003 false.
  std::uint32_t value = board & 0xFFFFu;
  check(cfgGetConfigItem(handle_, CFG_ITEM_BOARD, &value), "could not read the board");
  return (value & 0xFFFF0000u) != 0;
}

void Session::setBoardFlag(std::uint32_t board, bool flagged) {
  // The packing boardFlag() reads. The mask keeps a board number above 0xFFFF from spilling into
  // the flag's half.
  const std::uint32_t value = (board & 0xFFFFu) | (flagged ? 0xFFFF0000u : 0u);
  check(cfgSetConfigItem(handle_, CFG_ITEM_BOARD, value), "could not set the board");
}

std::vector<CfgRsrcRecord> Session::resources(std::int32_t item) const {
  CfgRsrcList list{};
  const std::int32_t status = cfgGetConfigItem(handle_, item, &list);
  std::vector<CfgRsrcRecord> records;
  if (status == CFG_SUCCESS) records.assign(list.records, list.records + list.count);
  // Freed before check() can throw, the records being copied by now; free() accepts a null
  // pointer. Having no resources is an ordinary answer and gives an empty vector.
  std::free(list.records);
  if (status != CFG_SUCCESS && status != CFG_ERR_NO_RESOURCES) check(status, "could not read the resources");
  return records;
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
      throw ToolError("the configuration holds entries that are not a valid resource name: " + refused +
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
      throw ToolError("the configuration holds serial names in another table: " + refused +
                      " (no list can be written back with them; iniconf repair moves them)");
    }
  }
  // Also catches a refused list in which neither search above found an entry to name, so that the
  // failure is still reported.
  check(status, "could not write the resources");
}

void Session::addResource(const CfgRsrcRecord& record) {
  check(cfgSetConfigItem(handle_, CFG_ITEM_ADD_RESOURCE, &record), "could not add the resource");
}

void Session::save() {
  CfgHandle* handle = handle_;
  // Cleared before closing, so that the destructor does not get a closed handle, even when this
  // method throws.
  handle_ = nullptr;
  platform::IoError why;
  const std::int32_t status = config::codeOf(config::closeConfig(handle, &why));
  if (status == CFG_SUCCESS) return;
  // The system's reason where the library kept one: the step and its error.
  throw ToolError("could not save " + path_ + ": " + (why.failed() ? why.text() : describeStatus(status)));
}

}  // namespace tool
