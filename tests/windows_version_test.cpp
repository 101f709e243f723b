// SPDX-License-Identifier: MIT
// The version resources of the DLL and the tool: what Windows shows as the
// files' properties is the header's version.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "iniconf.h"

namespace {

// Reads the version resource of the built DLL and tool and compares it with the header's version
// macros. versionOf loads a file's resource into a block, copies the fixed numeric fields out of
// it and uses stringValue for the text entries, so the VersionInfo it returns outlives the block.
// The test then checks both forms, numbers and strings, for the two binaries.
struct VersionInfo {
  DWORD fileMS = 0, fileLS = 0, productMS = 0, productLS = 0, fileType = 0;
  std::string fileVersion, productVersion, originalName;
};

std::string stringValue(const std::vector<char>& block, const char* name) {
  char* text = nullptr;
  UINT length = 0;
  const std::string query = std::string("\\StringFileInfo\\040904b0\\") + name;
  // On success text points into block, not to memory of its own, hence the copy into a string
  // below.
  if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) || length == 0) {
    return "<none>";
  }
  return std::string(text);
}

VersionInfo versionOf(const char* file) {
  VersionInfo info;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  if (size == 0) return info;
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(file, 0, size, block.data())) return info;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The length check keeps the fields from being read out of a root entry shorter than the
  // structure.
  if (VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && length >= sizeof *fixed) {
    info.fileMS = fixed->dwFileVersionMS;
    info.fileLS = fixed->dwFileVersionLS;
    info.productMS = fixed->dwProductVersionMS;
    info.productLS = fixed->dwProductVersionLS;
    info.fileType = fixed->dwFileType;
  }
  info.fileVersion = stringValue(block, "FileVersion");
  info.productVersion = stringValue(block, "ProductVersion");
  info.originalName = stringValue(block, "OriginalFilename");
  return info;
}

TEST(WindowsVersion, TheDllAndTheToolCarryTheHeadersVersion) {
  const DWORD major = INICONF_VERSION_MAJOR, minor = INICONF_VERSION_MINOR, patch = INICONF_VERSION_PATCH;
  const std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  const struct {
    const char* file;
    const char* originalName;
    DWORD fileType;
  } cases[] = {{INICONF_DLL, "iniconf.dll", VFT_DLL}, {INICONF_TOOL, "iniconf.exe", VFT_APP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const VersionInfo info = versionOf(c.file);
    // Two 16-bit parts share a DWORD: version 1.2.3 gives 0x00010002 here and 0x00030000 in the
    // low half, whose fourth part must be zero.
    EXPECT_EQ(info.fileMS, (major << 16) | minor);
    EXPECT_EQ(info.fileLS, patch << 16);
    EXPECT_EQ(info.productMS, (major << 16) | minor);
    EXPECT_EQ(info.productLS, patch << 16);
    EXPECT_EQ(info.fileType, c.fileType);
    EXPECT_EQ(info.fileVersion, text);
    EXPECT_EQ(info.productVersion, text);
    EXPECT_EQ(info.originalName, c.originalName);
  }
}

}  // namespace
