// SPDX-License-Identifier: MIT
// The registry's answer on Windows: a string value of
// HKEY_LOCAL_MACHINE as UTF-8, an expandable one expanded.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// What Platform::queryRegistryString answers, from the registry of the view
// this DLL reads (its own word size's).
RegistryAnswer readRegistryString(const char* subkey, const char* valueName, char* buffer, std::uint32_t size);

}  // namespace platform
