#include "config/tool_access.h"

#include <memory>
#include <new>
#include <set>

#include "config/handle.h"
#include "config/resources.h"
#include "config/section_scan.h"

namespace config {

LoadState loadStateOf(const CfgHandle* handle) {
  LoadState state;
  state.existed = handle->loaded != platform::ReadResult::Missing;
  state.refused = handle->loaded == platform::ReadResult::Failed;
  state.reason = handle->loadError.reason;
  return state;
}

std::vector<std::uint32_t> boardsHeld(const CfgHandle* handle) {
  std::set<std::uint32_t> held;
  handle->document->scanEntries("GPIB-CONFIG", [&](std::string_view key, std::string_view) {
    const auto parts = splitNumberedKey(key);
    if (parts && parts->index <= 0xFFFFu && inistore::foldEqual(parts->prefix, "Board")) held.insert(parts->index);
    return true;
  });
  return std::vector<std::uint32_t>(held.begin(), held.end());
}

bool machinePath(std::string& path, PathSource& from) {
  char buffer[kPathBufferSize] = {};
  if (cfgBuildConfigPath(buffer, &from) < 0) return false;
  path = buffer;
  return true;
}

bool pathExists(const std::string& path) { return platform::current().exists(path); }

std::vector<std::uint32_t> tableOrder() {
  std::vector<std::uint32_t> types;
  for (const SectionLayout& layout : rsrcSections) types.push_back(layout.type);
  return types;
}

Status trialCopyOf(const CfgHandle* handle, CfgHandle** copy) {
  *copy = nullptr;
  try {
    auto trial = std::make_unique<CfgHandle>();
    trial->document = std::make_unique<inistore::Document>();
    trial->document->parse(handle->document->render());
    trial->path = handle->path;
    // A handle whose file could not be read is never written: a close of
    // the copy by mistake saves nothing.
    trial->loaded = platform::ReadResult::Failed;
    trial->loadError = {platform::IoError::Kind::Refused, "open", 0, "a trial copy is never saved"};
    *copy = trial.release();
    return Status::Ok;
  } catch (const std::bad_alloc&) {
    return Status::NoMemory;
  }
}

}  // namespace config
