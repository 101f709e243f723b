#include "config/handle.h"

#include <new>

#include "config/defaults.h"
#include "config/location.h"
#include "config/replay.h"

namespace config {
namespace {

// Builds the handle for `buildPath`'s file. The caller's variable holds the
// record while it is built, so the failure exit can release it through the
// same close that callers use.
template <class BuildPath>
std::int32_t open(CfgHandle** handle, OpenLock lock, BuildPath buildPath) {
  if (handle == nullptr) return CFG_ERR_OPEN;
  *handle = nullptr;
  CfgHandle* h = new (std::nothrow) CfgHandle();
  if (h == nullptr) return CFG_ERR_NO_MEMORY;
  *handle = h;
  std::int32_t result = CFG_SUCCESS;
  try {
    h->document = inistore::iniCreate(0);
    if (h->document == nullptr) throw std::bad_alloc();
    h->modified = 0;
    if (!buildPath(h->path)) {
      result = CFG_ERR_OPEN;
    } else if (lock == OpenLock::Held && !(h->heldLock = std::make_unique<inistore::SaveLock>())->acquire(h->path)) {
      result = CFG_ERR_SAVE;
    } else {
      inistore::LoadInfo info;
      if (inistore::iniLoad(h->document, h->path, &info) < 0) {
        // A file that is there but could not be read gets the defaults
        // too, so that readers work as before; it is never replaced.
        h->loadRefused = info.result == platform::ReadResult::Failed;
        h->loadError = info.reason;
        cfgWriteDefaults(h);
      }
      h->loaded = info.stamp;
      h->recording = true;
    }
  } catch (...) {
    // Out of memory, the loading of a file too large to hold included: such
    // a file must not get the defaults, which would replace it on close.
    result = CFG_ERR_NO_MEMORY;
  }
  if (result != CFG_SUCCESS) {
    h->modified = 0;
    closeConfig(h);
    *handle = nullptr;
  }
  return result;
}

// The document a save writes: the handle's own, or, when the file changed
// since the handle loaded it, the file as it is now with the handle's
// edits applied to it.
std::int32_t save(CfgHandle& handle) {
  if (handle.loadRefused) return CFG_ERR_SAVE;
  inistore::SaveLock ownLock;
  if (!handle.heldLock && !ownLock.acquire(handle.path)) return CFG_ERR_SAVE;
  const inistore::Document* doc = handle.document;
  std::unique_ptr<inistore::Document> current;
  if (platform::current().stampOf(handle.path) != handle.loaded) {
    current = std::make_unique<inistore::Document>();
    inistore::LoadInfo info;
    inistore::iniLoad(current.get(), handle.path, &info);
    if (info.result == platform::ReadResult::Failed) return CFG_ERR_SAVE;
    if (info.result == platform::ReadResult::Missing) writeDefaultsInto(*current);
    replayEdits(handle, *current);
    doc = current.get();
  }
  return inistore::iniSave(doc, handle.path) < 0 ? CFG_ERR_SAVE : CFG_SUCCESS;
}

}  // namespace

std::int32_t openConfig(CfgHandle** handle) {
  return open(handle, OpenLock::None, [](std::string& path) {
    char buffer[kPathBufferSize] = {};
    if (cfgBuildConfigPath(buffer) < 0) return false;
    path = buffer;
    return true;
  });
}

std::int32_t openConfigAt(const char* path, CfgHandle** handle, OpenLock lock) {
  if (path == nullptr || *path == '\0') {
    if (handle != nullptr) *handle = nullptr;
    return CFG_ERR_OPEN;
  }
  return open(handle, lock, [path](std::string& stored) {
    stored = path;
    return true;
  });
}

std::int32_t closeConfig(CfgHandle* handle) {
  if (handle == nullptr) return CFG_ERR_INVALID_HANDLE;
  std::int32_t result = CFG_SUCCESS;
  if (handle->modified != 0) {
    try {
      result = save(*handle);
    } catch (...) {
      result = CFG_ERR_NO_MEMORY;
    }
  }
  if (handle->document != nullptr) inistore::iniDestroy(handle->document);
  delete handle;
  return result;
}

void discardConfig(CfgHandle* handle) {
  if (handle == nullptr) return;
  handle->modified = 0;
  closeConfig(handle);
}

}  // namespace config
