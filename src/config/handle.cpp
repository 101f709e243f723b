// SPDX-License-Identifier: MIT
#include "config/handle.h"

#include <new>

#include "config/defaults.h"
#include "config/location.h"
#include "config/replay.h"
#include "config/tool_access.h"
#include "inistore/document_file.h"

namespace config {
namespace {

platform::IoError refusal(const char* step, std::string reason) {
  return platform::IoError{platform::IoError::Kind::Refused, step, 0, std::move(reason)};
}

// Builds the handle for `buildPath`'s file. The caller's variable holds the
// record while it is built, so the failure exit can release it through the
// same close that callers use.
template <class BuildPath>
Status open(CfgHandle** handle, OpenLock lock, platform::IoError* why, BuildPath buildPath) {
  if (handle == nullptr) return Status::OpenFailed;
  *handle = nullptr;
  CfgHandle* h = new (std::nothrow) CfgHandle();
  if (h == nullptr) return Status::NoMemory;
  *handle = h;
  Status result = Status::Ok;
  try {
    h->document = std::make_unique<inistore::Document>();
    h->modified = 0;
    platform::IoError lockError;
    if (!buildPath(h->path)) {
      result = Status::OpenFailed;
    } else if (lock == OpenLock::Held &&
               !(h->heldLock = std::make_unique<inistore::SaveLock>())->acquire(h->path, kSaveLockTimeout, lockError)) {
      if (why != nullptr) *why = lockError;
      result = Status::SaveFailed;
    } else {
      const inistore::LoadInfo info = h->heldLock ? inistore::loadDocument(*h->document, *h->heldLock)
                                                  : inistore::loadDocument(*h->document, h->path);
      h->loaded = info.result;
      h->loadError = info.error;
      // A file that is there but could not be read gets the defaults too,
      // so that readers work as before; it is never replaced.
      if (info.result != platform::ReadResult::Read) cfgWriteDefaults(h);
      h->recording = true;
    }
  } catch (...) {
    // Out of memory, the loading of a file too large to hold included: such
    // a file must not get the defaults, which would replace it on close.
    result = Status::NoMemory;
  }
  if (result != Status::Ok) {
    h->modified = 0;
    closeConfig(h, nullptr);
    *handle = nullptr;
  }
  return result;
}

// Whether the file found under the lock is the one the handle loaded.
bool sameAsLoaded(const CfgHandle& handle, const inistore::TargetCheck& now) {
  if (now.result != handle.loaded) return false;
  return now.result != platform::ReadResult::Read || now.same;
}

// Writes the handle's document, or, when the file's bytes changed since
// the handle loaded it, the file as it is now with the handle's edits
// applied to it. Everything under the lock.
Status save(CfgHandle& handle) {
  platform::IoError& error = handle.saveError;
  if (handle.loaded == platform::ReadResult::Failed) {
    error = refusal("save", "the file could not be read when it was opened (" + handle.loadError.reason +
                                "), so it is left as it is");
    return Status::SaveFailed;
  }
  inistore::SaveLock ownLock;
  const inistore::SaveLock* lock = handle.heldLock.get();
  if (lock == nullptr) {
    if (!ownLock.acquire(handle.path, kSaveLockTimeout, error)) return Status::SaveFailed;
    lock = &ownLock;
  }
  platform::TargetFacts facts;
  const inistore::TargetCheck now = inistore::checkTarget(*lock, *handle.document, facts);
  if (now.result == platform::ReadResult::Failed) {
    error = now.error;
    return Status::SaveFailed;
  }
  const inistore::Document* doc = handle.document.get();
  std::unique_ptr<inistore::Document> current;
  if (!sameAsLoaded(handle, now)) {
    current = std::make_unique<inistore::Document>();
    const inistore::LoadInfo again = inistore::loadDocument(*current, *lock);
    if (again.result == platform::ReadResult::Failed) {
      error = again.error;
      return Status::SaveFailed;
    }
    // A file deleted meanwhile comes back with the defaults, as a missing
    // one does at an open.
    if (again.result == platform::ReadResult::Missing) writeDefaultsInto(*current);
    const Status replayed = replayEdits(handle, *current);
    if (replayed != Status::Ok) {
      error = refusal("replay",
                      "this program's changes could not be applied to the file that another program saved "
                      "meanwhile (status " +
                          std::to_string(codeOf(replayed)) + ")");
      return Status::SaveFailed;
    }
    doc = current.get();
  }
  return inistore::saveDocument(*doc, *lock, facts, error) ? Status::Ok : Status::SaveFailed;
}

}  // namespace

Status openConfig(CfgHandle** handle) {
  return open(handle, OpenLock::None, nullptr, [](std::string& path) {
    char buffer[kPathBufferSize] = {};
    if (cfgBuildConfigPath(buffer) < 0) return false;
    path = buffer;
    return true;
  });
}

Status openConfigAt(const char* path, CfgHandle** handle, OpenLock lock, platform::IoError* why) {
  if (path == nullptr || *path == '\0') {
    if (handle != nullptr) *handle = nullptr;
    return Status::OpenFailed;
  }
  return open(handle, lock, why, [path](std::string& stored) {
    stored = path;
    return true;
  });
}

Status closeConfig(CfgHandle* handle, platform::IoError* why) {
  if (handle == nullptr) return Status::InvalidHandle;
  Status result = Status::Ok;
  if (handle->modified != 0) {
    try {
      result = save(*handle);
    } catch (...) {
      result = Status::NoMemory;
    }
    if (result != Status::Ok && why != nullptr) *why = handle->saveError;
  }
  delete handle;
  return result;
}

void discardConfig(CfgHandle* handle) {
  if (handle == nullptr) return;
  handle->modified = 0;
  closeConfig(handle, nullptr);
}

}  // namespace config
