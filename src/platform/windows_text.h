// SPDX-License-Identifier: MIT
// Text between the library and Windows. The library keeps paths and the
// system's words as UTF-8; Windows is always called through its wide
// functions, so that any name a file system takes works, whatever the
// ANSI code page.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

// `text` as UTF-16. Bytes that are not UTF-8 are taken in the ANSI code
// page, as a program written for the ANSI functions would have meant them.
inline std::wstring widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  UINT codePage = CP_UTF8;
  int wide = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wide <= 0) {
    codePage = CP_ACP;
    wide = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
    if (wide <= 0) return std::wstring();
  }
  std::wstring out(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), length, out.data(), wide);
  return out;
}

// `text` as UTF-8.
inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace platform
