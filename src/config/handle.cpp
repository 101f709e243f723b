#include "config/handle.h"

#include <new>

#include "config/defaults.h"
#include "config/location.h"
#include "config/replay.h"
#include "inistore/document_file.h"

namespace config {
namespace {

// Builds the handle for `buildPath`'s file. The caller's variable holds the
// record while it is built, so the failure exit can release it through the
// same close that callers use.
template <class BuildPath>
Status open(CfgHandle** handle, OpenLock lock, BuildPath buildPath) {
  if (handle == nullptr) return Status::OpenFailed;
  *handle = nullptr;
  CfgHandle* h = new (std::nothrow) CfgHandle();
  if (h == nullptr) return Status::NoMemory;
  *handle = h;
  Status result = Status::Ok;
  try {
    h->document = new inistore::Document();
    h->modified = 0;
    if (!buildPath(h->path)) {
      result = Status::OpenFailed;
    } else if (lock == OpenLock::Held && !(h->heldLock = std::make_unique<inistore::SaveLock>())->acquire(h->path)) {
      result = Status::SaveFailed;
    } else {
      const inistore::LoadInfo info = inistore::loadDocument(*h->document, h->path);
      if (info.result != platform::ReadResult::Read) {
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
    result = Status::NoMemory;
  }
  if (result != Status::Ok) {
    h->modified = 0;
    closeConfig(h);
    *handle = nullptr;
  }
  return result;
}

// The document a save writes: the handle's own, or, when the file changed
// since the handle loaded it, the file as it is now with the handle's
// edits applied to it.
Status save(CfgHandle& handle) {
  if (handle.loadRefused) return Status::SaveFailed;
  inistore::SaveLock ownLock;
  if (!handle.heldLock && !ownLock.acquire(handle.path)) return Status::SaveFailed;
  const inistore::Document* doc = handle.document;
  std::unique_ptr<inistore::Document> current;
  if (platform::current().stampOf(handle.path) != handle.loaded) {
    current = std::make_unique<inistore::Document>();
    const inistore::LoadInfo info = inistore::loadDocument(*current, handle.path);
    if (info.result == platform::ReadResult::Failed) return Status::SaveFailed;
    if (info.result == platform::ReadResult::Missing) writeDefaultsInto(*current);
    replayEdits(handle, *current);
    doc = current.get();
  }
  return inistore::saveDocument(*doc, handle.path) ? Status::Ok : Status::SaveFailed;
}

}  // namespace

Status openConfig(CfgHandle** handle) {
  return open(handle, OpenLock::None, [](std::string& path) {
    char buffer[kPathBufferSize] = {};
    if (cfgBuildConfigPath(buffer) < 0) return false;
    path = buffer;
    return true;
  });
}

Status openConfigAt(const char* path, CfgHandle** handle, OpenLock lock) {
  if (path == nullptr || *path == '\0') {
    if (handle != nullptr) *handle = nullptr;
    return Status::OpenFailed;
  }
  return open(handle, lock, [path](std::string& stored) {
    stored = path;
    return true;
  });
}

Status closeConfig(CfgHandle* handle) {
  if (handle == nullptr) return Status::InvalidHandle;
  Status result = Status::Ok;
  if (handle->modified != 0) {
    try {
      result = save(*handle);
    } catch (...) {
      result = Status::NoMemory;
    }
  }
  delete handle->document;
  delete handle;
  return result;
}

void discardConfig(CfgHandle* handle) {
  if (handle == nullptr) return;
  handle->modified = 0;
  closeConfig(handle);
}

}  // namespace config
