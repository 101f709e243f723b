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
#include "tool_run.h"

namespace {

// Checks which directory the configuration path is built from by putting real values in the
// registry and the environment, then comparing the built path or the outcome of an open. Tests go
// through the fixture's setters first and then path() or cfgOpenIni, since both sources are state
// outside the test object. TearDown clears them so that one test's values don't reach the next.
constexpr const char* kSubkey = "SOFTWARE\\VXIPNP_Alliance\\VXIPNP\\CurrentVersion";

std::wstring wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string utf8(const std::wstring& text) {
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string systemDrive() {
  wchar_t value[16] = {};
  GetEnvironmentVariableW(L"SystemDrive", value, 16);
  return utf8(value);
}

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
    SetEnvironmentVariableW(L"INICONF_TEST_DIR", nullptr);
  }

  // A value of any type, given as UTF-16 text (or, for REG_DWORD, a number).
  static void setRegistryValue(DWORD type, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(kSubkey).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD number = 42;
    const BYTE* data =
        type == REG_DWORD ? reinterpret_cast<const BYTE*>(&number) : reinterpret_cast<const BYTE*>(text.c_str());
    const DWORD size = type == REG_DWORD ? sizeof number : static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    ASSERT_EQ(RegSetValueExW(key, L"VXIPNPPATH", 0, type, data, size), ERROR_SUCCESS);
    RegCloseKey(key);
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

TEST_F(WindowsLocation, ExpandableValuesAreExpandedAndAnyTextWorks) {
  SetEnvironmentVariableW(L"INICONF_TEST_DIR", L"C:\\\u6E2C\u5B9A");  // C:\測定
  const struct {
    DWORD type;
    const wchar_t* value;
    std::string path;  // before the family's directory
  } cases[] = {
      {REG_EXPAND_SZ, L"%SystemDrive%\\vxipnp", systemDrive() + "\\vxipnp"},
      {REG_EXPAND_SZ, L"%INICONF_TEST_DIR%\\cfg\\", "C:\\測定\\cfg"},
      {REG_SZ, L"%SystemDrive%\\vxipnp", "%SystemDrive%\\vxipnp"},  // a plain string is taken as it is
      {REG_SZ, L"D:\\\u041B\u0430\u0431\u043E\u0440\u0430\u0442\u043E\u0440\u0438\u044F", "D:\\Лаборатория"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    setRegistryValue(c.type, c.value);
    EXPECT_EQ(path(), c.path + expectedFamilyDir() + "Ambrel/wrenfold.ini");
  }
}

TEST_F(WindowsLocation, AValueThatIsNotAStringCountsAsAbsent) {
  setRegistryValue(REG_DWORD, L"");
  SetEnvironmentVariableW(L"VXIPNPPATH", L"E:\\\u6E2C\u5B9A");  // E:\測定
  char out[config::kPathBufferSize] = {};
  config::PathSource source = config::PathSource::Registry;
  std::string ignored;
  ASSERT_EQ(config::cfgBuildConfigPath(out, &source, &ignored), 0);
  EXPECT_EQ(std::string(out), "E:\\測定" + expectedFamilyDir() + "Ambrel/wrenfold.ini");
  EXPECT_EQ(source, config::PathSource::Environment);
  EXPECT_EQ(ignored, "REG_DWORD");
  _putenv("VXIPNPPATH=");
  EXPECT_EQ(path(), "c:/vxipnp" + expectedFamilyDir() + "Ambrel/wrenfold.ini");
#if defined(INICONF_TOOL)
  // The tool says why the value was passed over.
  testing_support::TempDir scratch;
  const testing_support::ToolRun run =
      testing_support::runCommand(std::string("\"") + INICONF_TOOL + "\" path", scratch.path());
  EXPECT_NE(run.out.find("the registry value VXIPNPPATH is of type REG_DWORD, not a string, so it counts as absent"),
            std::string::npos)
      << run.out << run.err;
#endif
}

#if defined(INICONF_TOOL)
// The file's bytes, by its UTF-8 name.
std::string bytesOf(const std::string& path) {
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string text;
  char piece[4096];
  DWORD got = 0;
  while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0) text.append(piece, got);
  CloseHandle(file);
  return text;
}

TEST_F(WindowsLocation, TheToolWorksInADirectoryOfAnyName) {
  testing_support::TempDir dir;
  const std::string framework = dir.path() + "/測定";
  setRegistryValue(REG_SZ, wide(framework));
  const std::string file = framework + expectedFamilyDir() + "Ambrel/wrenfold.ini";
  const std::string tool = std::string("\"") + INICONF_TOOL + "\"";
  // A repair, which reads back what it saved.
  const std::string fixtures = std::string(INICONF_FIXTURES) + "/lint/";
  EXPECT_EQ(testing_support::runCommand(tool + " set srq-poll-time 7", dir.path()).status, 0);
  const std::string damaged = testing_support::readText(fixtures + "damaged.ini");
  HANDLE opened =
      CreateFileW(wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(opened, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(opened, damaged.data(), static_cast<DWORD>(damaged.size()), &written, nullptr);
  CloseHandle(opened);
  const testing_support::ToolRun repair = testing_support::runCommand(tool + " repair", dir.path());
  EXPECT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_EQ(bytesOf(file), testing_support::readText(fixtures + "damaged_repaired.ini"));
}
#endif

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
  for (const std::string& framework : {dir.path(), dir.path() + "/Лаборатория"}) {
    SCOPED_TRACE(framework);
    setRegistryValue(REG_SZ, wide(framework + "\\"));
    CfgHandle* handle = nullptr;
    ASSERT_EQ(cfgOpenIni(0, &handle), CFG_SUCCESS);
    ASSERT_EQ(cfgClose(handle), CFG_SUCCESS);
    const std::string file = framework + expectedFamilyDir() + "Ambrel/wrenfold.ini";
    EXPECT_NE(GetFileAttributesW(wide(file).c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

}  // namespace
