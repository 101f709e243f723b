#include "config/tool_access.h"

#include <cstdlib>
#include <memory>
#include <set>

#include "config/handle.h"
#include "config/reader.h"
#include "config/resources.h"
#include "config/section_scan.h"
#include "inistore/document_file.h"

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

std::vector<std::uint32_t> tableSizes(const CfgHandle* handle) {
  std::vector<std::uint32_t> sizes;
  for (const SectionLayout& layout : rsrcSections) {
    CfgRsrcList list{};
    readSectionResources(handle->document.get(), layout, &list);
    sizes.push_back(list.count);
    std::free(list.records);
  }
  return sizes;
}

bool documentChanged(const CfgHandle* handle) {
  if (handle->modified == 0) return false;
  if (handle->loaded != platform::ReadResult::Read) return true;
  const inistore::Document::Parsed parsed = handle->document->parsed();
  std::size_t at = 0;
  bool same = true;
  inistore::ContentHasher hasher;
  handle->document->renderTo([&](std::string_view piece) {
    if (!parsed.text) {
      hasher.add(piece);
      return true;
    }
    same = parsed.text->size() - at >= piece.size() && parsed.text->compare(at, piece.size(), piece) == 0;
    at += piece.size();
    return same;
  });
  return parsed.text ? !(same && at == parsed.text->size()) : hasher.finish() != parsed.print;
}

Status holdSaveLock(CfgHandle* handle, bool& unchanged, platform::IoError* why) {
  unchanged = false;
  platform::IoError error;
  auto lock = std::make_unique<inistore::SaveLock>();
  if (!lock->acquire(handle->path, kSaveLockTimeout, error)) {
    if (why != nullptr) *why = error;
    return Status::SaveFailed;
  }
  platform::TargetFacts facts;
  const inistore::TargetCheck now = inistore::checkTarget(*lock, *handle->document, facts);
  unchanged = now.result == handle->loaded && (now.result != platform::ReadResult::Read || now.same);
  handle->heldLock = std::move(lock);
  return Status::Ok;
}

}  // namespace config
