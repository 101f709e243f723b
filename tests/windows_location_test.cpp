// SPDX-License-Identifier: MIT
// The configuration path on Windows, with the real registry and version
// query. INICONF_EXPECT_OS says which platform family the system reports:
// "nt" (the default) or "other".
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "config/location.h"
#include "iniconf.h"
#include "temp_dir.h"

namespace {

// Checks which directory the configuration path is built from by putting real values in the
// registry and the environment, then comparing the built path or the outcome of an open. Tests go
// through the fixture's setters first and then path() or cfgOpenIni, since both sources are state
// outside the test object. TearDown clears them so that one test's values don't reach the next.
constexpr const char* kSubkey = "SOFTWARE\\VXIPNP_Alliance\\VXIPNP\\CurrentVersion";

// With the variable unset the buffer stays zeroed, so the result is "/winnt/".
std::string expectedFamilyDir() {
  char value[16] = {};
  GetEnvironmentVariableA("INICONF_EXPECT_OS", value, sizeof value);
  return std::string(value) == "other" ? "/win95/" : "/winnt/";
}

// Sets the registry value and the variable for one test, and removes both
// afterwards. The library itself only ever reads them.
class WindowsLocation : public ::testing::Test {
 protected:
  void TearDown() override {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSubkey);
    _putenv("VXIPNPPATH=");
  }

  // The size is passed apart from the bytes so that a test can store a value without its
  // terminating NUL. Writing under HKEY_LOCAL_MACHINE normally needs elevated rights.
  static void setRegistry(const std::string& bytes, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSubkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "VXIPNPPATH", 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void setRegistry(const std::string& value) { setRegistry(value, static_cast<DWORD>(value.size() + 1)); }
  static void removeRegistry() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSubkey); }
  static void setVariable(const std::string& value) { _putenv_s("VXIPNPPATH", value.c_str()); }

  static std::string path() {
    char out[config::kPathBufferSize] = {};
    if (config::cfgBuildConfigPath(out) < 0) return "<none>";
    return out;
  }
};

TEST_F(WindowsLocation, TheRegistryValueComesFirstWithOneSeparatorTrimmed) {
  setRegistry("D:\\vxi\\");
  setVariable("E:/env");
  EXPECT_EQ(path(), "D:\\vxi" + expectedFamilyDir() + "Ambrel/wrenfold.ini");
}

TEST_F(WindowsLocation, AnEmptyRegistryValueLeavesTheRelativePathAlone) {
  // Stored as a single NUL byte. The value exists, so the variable is not consulted and the path
  // starts at the family directory.
  setRegistry("");
  setVariable("E:/env");
  EXPECT_EQ(path(), expectedFamilyDir() + "Ambrel/wrenfold.ini");
}

TEST_F(WindowsLocation, WithoutAKeyTheVariableThenTheDefault) {
  removeRegistry();
  // Only one of the two slashes is trimmed, giving "E:/cfg//winnt/..." on the nt family.
  setVariable("E:/cfg//");
  EXPECT_EQ(path(), "E:/cfg/" + expectedFamilyDir() + "Ambrel/wrenfold.ini");
  _putenv("VXIPNPPATH=");
  EXPECT_EQ(path(), "c:/vxipnp" + expectedFamilyDir() + "Ambrel/wrenfold.ini");
}

TEST_F(WindowsLocation, ValuesTooLongForThePathFailTheOpen) {
  const std::string tooLong(102, 'd');
  for (const auto& [bytes, size] : {std::pair<std::string, DWORD>{tooLong, 103},
                                    {std::string(300, 'd'), 301},     // larger than the buffer
                                    {std::string(260, 'd'), 260}}) {  // fills it without a NUL
    setRegistry(bytes, size);
    // A non-null start value shows that the failed open itself resets the handle.
    CfgHandle* handle = reinterpret_cast<CfgHandle*>(this);
    EXPECT_EQ(cfgOpenIni(0, &handle), CFG_ERR_OPEN) << size;
    EXPECT_EQ(handle, nullptr);
  }
  // The longest directory that fits: 101 + 7 for the family directory + 19 for
  // "Ambrel/wrenfold.ini" = 127 characters.
  setRegistry(std::string(101, 'd'));
  EXPECT_EQ(path().size(), 127u);
}

TEST_F(WindowsLocation, AnOpenThroughTheRegistryWritesTheDefaultsThere) {
  testing_support::TempDir dir;
  setRegistry(dir.path() + "\\");
  CfgHandle* handle = nullptr;
  ASSERT_EQ(cfgOpenIni(0, &handle), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(handle), CFG_SUCCESS);
  EXPECT_TRUE(testing_support::exists(dir.path() + expectedFamilyDir() + "Ambrel/wrenfold.ini"));
}

}  // namespace
