// SPDX-License-Identifier: MIT
// What a call of the configuration layer came to.
#pragma once

#include <cstdint>

#include "iniconf.h"

namespace config {

// One value for each code of the public header, which the C boundary hands
// out as it stands (codeOf).
enum class Status : std::int32_t {
  Ok = CFG_SUCCESS,
  OpenFailed = CFG_ERR_OPEN,
  InvalidRsrcName = CFG_ERR_INVALID_RSRC_NAME,
  InvalidArg = CFG_ERR_INVALID_ARG,
  InvalidItem = CFG_ERR_INVALID_ITEM,
  NoResources = CFG_ERR_NO_RESOURCES,
  SaveFailed = CFG_ERR_SAVE,
  InvalidHandle = CFG_ERR_INVALID_HANDLE,
  NoMemory = CFG_ERR_NO_MEMORY,
};

constexpr std::int32_t codeOf(Status status) { return static_cast<std::int32_t>(status); }

}  // namespace config
