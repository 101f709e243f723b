// SPDX-License-Identifier: MIT
// The seven exported functions. They read the C arguments, keep every C++
// exception inside the library, and hand over to the configuration layer.
#include <cstdarg>
#include <cstdlib>

#include "config/handle.h"
#include "config/items.h"
#include "iniconf.h"
#include "rsrcname/rsrc_name.h"

namespace {

// Runs a call of the configuration layer and gives its status as the
// header's code.
template <class Call>
std::int32_t guarded(Call call) noexcept {
  try {
    return config::codeOf(call());
  } catch (...) {
    // Allocation failures are the only exceptions the layers below raise.
    return CFG_ERR_NO_MEMORY;
  }
}

}  // namespace

extern "C" {

INICONF_API int32_t INICONF_CALL cfgOpen(int32_t /*reserved*/, CfgHandle** handle) {
  if (handle != nullptr) *handle = nullptr;
  return CFG_ERR_OPEN;
}

INICONF_API int32_t INICONF_CALL cfgOpenIni(int32_t /*reserved*/, CfgHandle** handle) {
  return guarded([&] { return config::openConfig(handle); });
}

INICONF_API int32_t INICONF_CALL cfgClose(CfgHandle* handle) {
  return guarded([&] { return config::closeConfig(handle, nullptr); });
}

INICONF_API int32_t INICONF_CALL cfgSetConfigItem(CfgHandle* handle, int32_t item, ...) {
  if (handle == nullptr) return CFG_ERR_INVALID_HANDLE;
  const config::ItemInfo* info = config::findItem(item);
  if (info == nullptr || !config::canSet(*info)) return CFG_ERR_INVALID_ITEM;
  config::ItemArg arg;
  va_list args;
  va_start(args, item);
  if (info->kind == config::ItemKind::Resources) {
    arg = config::ItemArg::at(va_arg(args, CfgRsrcList*));
  } else if (info->kind == config::ItemKind::AddResource) {
    arg = config::ItemArg::at(va_arg(args, CfgRsrcRecord*));
  } else {
    arg = config::ItemArg::of(va_arg(args, uint32_t));
  }
  va_end(args);
  return guarded([&] { return config::applySet(handle, *info, arg); });
}

INICONF_API int32_t INICONF_CALL cfgGetConfigItem(CfgHandle* handle, int32_t item, ...) {
  if (handle == nullptr) return CFG_ERR_INVALID_HANDLE;
  const config::ItemInfo* info = config::findItem(item);
  if (info == nullptr || !config::canGet(*info)) return CFG_ERR_INVALID_ITEM;
  void* out = nullptr;
  va_list args;
  va_start(args, item);
  if (info->kind == config::ItemKind::Resources || info->kind == config::ItemKind::SectionList) {
    out = va_arg(args, CfgRsrcList*);
  } else {
    out = va_arg(args, uint32_t*);
  }
  va_end(args);
  return guarded([&] { return config::applyGet(handle, *info, out); });
}

INICONF_API uint32_t INICONF_CALL cfgIsValidRsrcName(const char* name) {
  if (name == nullptr) return CFG_RSRC_INVALID;
  // The classifier looks at 255 characters at most; never read further.
  std::size_t length = 0;
  while (length < 256 && name[length] != '\0') ++length;
  try {
    return rsrcname::classify(std::string_view(name, length));
  } catch (...) {
    return CFG_RSRC_INVALID;
  }
}

// The record arrays of list reads come from the C runtime's calloc (see
// config/c_array.h); this is the free of that same runtime.
INICONF_API int32_t INICONF_CALL cfgFreeRsrcList(CfgRsrcList* list) {
  if (list == nullptr) return CFG_SUCCESS;
  std::free(list->records);
  list->records = nullptr;
  list->count = 0;
  return CFG_SUCCESS;
}

}  // extern "C"
