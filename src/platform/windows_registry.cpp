// SPDX-License-Identifier: MIT
#include "platform/windows_registry.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/windows_text.h"

namespace platform {
namespace {

// Reads value `name` of `key`: its type, and for a string its text up to
// the first NUL. The value may grow between the question of its size and
// the read, and is then read again.
LONG readRegistryValue(HKEY key, const std::wstring& name, DWORD& type, std::wstring& text) {
  DWORD bytes = 0;
  LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes);
  for (int attempt = 0; status == ERROR_SUCCESS && attempt < 4; ++attempt) {
    // For any other type the text stays empty and success is still returned, so the caller has to
    // look at `type` before it uses the text.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_SUCCESS;
    // The spare wchar_t keeps the buffer from being empty when the value holds no bytes. It is not
    // offered to the call, since `got` starts at `bytes`.
    std::vector<BYTE> data(bytes + sizeof(wchar_t));
    DWORD got = bytes;
    status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &got);
    if (status == ERROR_MORE_DATA) {
      bytes = got;
      status = ERROR_SUCCESS;
      continue;
    }
    if (status != ERROR_SUCCESS) return status;
    // The stored size is in bytes and need not be even: 7 bytes give 3 characters and the odd byte
    // is dropped. Registry strings may lack their NUL or hold several, so the length is settled by
    // wcslen, for which the wstring's own terminator is the backstop.
    text.assign(got / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    text.resize(std::wcslen(text.c_str()));
    return ERROR_SUCCESS;
  }
  // Reached when the size query failed, or when the value outgrew its buffer in all four reads.
  // The latter is turned back into ERROR_MORE_DATA, which readRegistryString answers as TooLarge.
  return status == ERROR_SUCCESS ? ERROR_MORE_DATA : status;
}

// `text` with the environment variables it names (%SystemDrive%) in their
// place, as Windows expands them; false when it could not be.
bool expandVariables(std::wstring& text) {
  DWORD room = static_cast<DWORD>(text.size()) + 64;
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::wstring out(room, L'\0');
    const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), out.data(), room);
    if (needed == 0) return false;
    // `needed` counts the terminating NUL. "%SystemDrive%" has 13 characters, so `room` is 77; if
    // it expands to "C:", `needed` is 3 and the text is cut to 2. A `needed` above `room` is the
    // size for the next attempt.
    if (needed <= room) {
      out.resize(needed - 1);
      text = std::move(out);
      return true;
    }
    room = needed;
  }
  return false;
}

std::string registryTypeName(DWORD type) {
  switch (type) {
    case REG_NONE:
      return "REG_NONE";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
      return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK:
      return "REG_LINK";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    default:
      return "type " + std::to_string(type);
  }
}

}  // namespace

RegistryAnswer readRegistryString(const char* subkey, const char* valueName, char* buffer, std::uint32_t size) {
  HKEY key = nullptr;
  // Refusing a zero size first also keeps `size - 1` below from wrapping around.
  if (size == 0 ||
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, widen(subkey).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return RegistryAnswer::Absent;
  }
  DWORD type = REG_NONE;
  std::wstring value;
  const LONG status = readRegistryValue(key, widen(valueName), type, value);
  RegCloseKey(key);
  if (status == ERROR_MORE_DATA) return RegistryAnswer::TooLarge;
  if (status != ERROR_SUCCESS) return RegistryAnswer::Absent;
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    const std::string name = registryTypeName(type);
    std::memcpy(buffer, name.data(), std::min<std::size_t>(name.size(), size - 1));
    return RegistryAnswer::WrongType;
  }
  if (type == REG_EXPAND_SZ && !expandVariables(value)) return RegistryAnswer::Absent;
  const std::string text = narrow(value);
  // Measured in UTF-8 bytes after conversion, with one byte kept for the NUL: a buffer of 4 takes
  // "abc" but not "abcd". A text that does not fit leaves the buffer untouched, never cut short.
  if (text.size() >= size) return RegistryAnswer::TooLarge;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return RegistryAnswer::Found;
}

}  // namespace platform
