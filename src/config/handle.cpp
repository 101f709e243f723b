#include "config/handle.h"

#include <new>

#include "config/defaults.h"
#include "config/location.h"
#include "inistore/ini_store.h"

namespace config {
namespace {

// Builds the handle for `buildPath`'s file. The caller's variable holds the
// record while it is built, so the failure exit can release it through the
// same close that callers use.
template <class BuildPath>
std::int32_t open(CfgHandle** handle, BuildPath buildPath) {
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
    } else if (inistore::iniLoad(h->document, h->path) < 0) {
      cfgWriteDefaults(h);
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

}  // namespace

std::int32_t openConfig(CfgHandle** handle) {
  return open(handle, [](std::string& path) {
    char buffer[kPathBufferSize] = {};
    if (cfgBuildConfigPath(buffer) < 0) return false;
    path = buffer;
    return true;
  });
}

std::int32_t openConfigAt(const char* path, CfgHandle** handle) {
  if (path == nullptr || *path == '\0') {
    if (handle != nullptr) *handle = nullptr;
    return CFG_ERR_OPEN;
  }
  return open(handle, [path](std::string& stored) {
    stored = path;
    return true;
  });
}

std::int32_t closeConfig(CfgHandle* handle) {
  if (handle == nullptr) return CFG_ERR_INVALID_HANDLE;
  std::int32_t result = CFG_SUCCESS;
  if (handle->modified != 0) {
    try {
      if (inistore::iniSave(handle->document, handle->path) < 0) result = CFG_ERR_SAVE;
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
