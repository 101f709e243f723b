// SPDX-License-Identifier: MIT
// Where the configuration file is: registry value, environment, default.
#include "config/location.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "fake_platform.h"
#include "iniconf.h"
#include "temp_dir.h"

namespace {

using platform::OsFamily;

// One row of the path test. The first four values after the label are loaded into the fake
// platform, and the last is what the library must answer. A variable of std::nullopt is left
// unset, while "" is set but empty; the two lead to different paths on Windows.
struct LocationCase {
  const char* what;
  platform::RegistryAnswer registry;
  std::string registryBytes;  // the buffer's bytes as the query leaves them
  std::optional<std::string> variable;
  // Picks the first component after the directory: Nt gives winnt, while Other and QueryFailed
  // both give win95.
  OsFamily family;
  std::optional<std::string> path;  // none: the path cannot be built
};

// Adds the NUL as a counted character of the string. Appending the literal "\0" would add nothing,
// since it is read as an empty C string.
std::string withNul(const std::string& s) { return s + std::string(1, '\0'); }

constexpr auto kNoKey = platform::RegistryAnswer::Absent;
constexpr auto kFound = platform::RegistryAnswer::Found;
// In rows with this answer the bytes hold the type's name, such as REG_DWORD, and not a value.
constexpr auto kNotAString = platform::RegistryAnswer::WrongType;
// "c:/vxipnp" on Windows; on POSIX systems the absolute "/opt/vxipnp".
const std::string kDefault = config::kDefaultDirectory;

// The length limit follows from the fixed tail: "/winnt/Ambrel/wrenfold.ini" has 26 characters, as
// has the win95 form, so 101 + 26 = 127 fits with its NUL in 128 bytes and 102 does not. One
// trailing separator is dropped before counting. A registry value that is too large or has no NUL
// ends in failure, even with a usable variable.
const LocationCase kCases[] = {
    {"registry value with a trailing backslash", kFound, withNul("D:\\vxi\\"), std::nullopt, OsFamily::Nt,
     "D:\\vxi/winnt/Ambrel/wrenfold.ini"},
    {"variable: only one separator goes", kNoKey, "", "E:/cfg//", OsFamily::Nt, "E:/cfg//winnt/Ambrel/wrenfold.ini"},
    {"neither source, NT", kNoKey, "", std::nullopt, OsFamily::Nt, kDefault + "/winnt/Ambrel/wrenfold.ini"},
    {"neither source, not NT", kNoKey, "", std::nullopt, OsFamily::Other, kDefault + "/win95/Ambrel/wrenfold.ini"},
    {"neither source, version query failed", kNoKey, "", std::nullopt, OsFamily::QueryFailed,
     kDefault + "/win95/Ambrel/wrenfold.ini"},
    {"registry wins over the variable", kFound, withNul("R:\\reg"), "E:/env", OsFamily::Nt,
     "R:\\reg/winnt/Ambrel/wrenfold.ini"},
    {"empty registry value stops the search", kFound, withNul(""), "E:/env", OsFamily::Nt,
     "/winnt/Ambrel/wrenfold.ini"},
#if defined(_WIN32)
    {"empty variable stops the search", kNoKey, "", "", OsFamily::Other, "/win95/Ambrel/wrenfold.ini"},
#else
    {"empty variable counts as not set", kNoKey, "", "", OsFamily::Other, kDefault + "/win95/Ambrel/wrenfold.ini"},
#endif
    {"a query error falls back to the variable", kNoKey, withNul("ignored"), "E:/env", OsFamily::Nt,
     "E:/env/winnt/Ambrel/wrenfold.ini"},
    {"separators inside stay mixed", kFound, withNul("C:/a\\b/"), std::nullopt, OsFamily::Nt,
     "C:/a\\b/winnt/Ambrel/wrenfold.ini"},
    {"a lone separator goes", kNoKey, "", "/", OsFamily::Nt, "/winnt/Ambrel/wrenfold.ini"},
    {"text after a NUL in the value is not part of it", kFound, withNul("C:\\x") + "junk", std::nullopt, OsFamily::Nt,
     "C:\\x/winnt/Ambrel/wrenfold.ini"},
    {"101 characters make a 127-character path", kFound, withNul(std::string(101, 'd')), std::nullopt, OsFamily::Nt,
     std::string(101, 'd') + "/winnt/Ambrel/wrenfold.ini"},
    {"101 characters after trimming", kNoKey, "", std::string(101, 'd') + "\\", OsFamily::Nt,
     std::string(101, 'd') + "/winnt/Ambrel/wrenfold.ini"},
    {"102 characters are too many", kFound, withNul(std::string(102, 'd')), std::nullopt, OsFamily::Nt, std::nullopt},
    {"a variable of 102 characters", kNoKey, "", std::string(102, 'd'), OsFamily::Other, std::nullopt},
    {"a value larger than the buffer", platform::RegistryAnswer::TooLarge, std::string(260, 'd'), "E:/env",
     OsFamily::Nt, std::nullopt},
    {"a value without NUL in the buffer", kFound, std::string(260, 'd'), "E:/env", OsFamily::Nt, std::nullopt},
    {"a value that is not a string counts as absent", kNotAString, withNul("REG_DWORD"), "E:/env", OsFamily::Nt,
     "E:/env/winnt/Ambrel/wrenfold.ini"},
    {"a value that is not a string, and no variable", kNotAString, withNul("REG_BINARY"), std::nullopt, OsFamily::Nt,
     kDefault + "/winnt/Ambrel/wrenfold.ini"},
};

class LocationTest : public ::testing::TestWithParam<LocationCase> {};

TEST_P(LocationTest, BuildsThePathFromTheFirstSourcePresent) {
  const LocationCase& c = GetParam();
  testing_support::FakePlatform fake;
  fake.registryAnswer = c.registry;
  fake.registryBytes = c.registryBytes;
  // An entry is made only when the row has a value, so that "not set" and "set to nothing" stay
  // distinct.
  if (c.variable) fake.variables["VXIPNPPATH"] = *c.variable;
  fake.family = c.family;
  platform::ScopedPlatform scoped(fake);

  char out[config::kPathBufferSize];
  // The fill makes any write to the first byte visible when the call is meant to fail.
  std::memset(out, '#', sizeof out);
  const std::int32_t result = config::cfgBuildConfigPath(out);
  // Checked for each row, also where the variable or the default wins, because the registry is
  // asked first.
  EXPECT_EQ(fake.lastSubkey, "SOFTWARE\\VXIPNP_Alliance\\VXIPNP\\CurrentVersion");
  EXPECT_EQ(fake.lastValueName, "VXIPNPPATH");
  if (c.path) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::string(out), *c.path);
  } else {
    EXPECT_LT(result, 0);
    EXPECT_EQ(out[0], '#');  // nothing written
  }
}

// Tests are named by index because gtest allows only letters, digits and underscores there, which
// the labels in `what` break. The first row is case0.
INSTANTIATE_TEST_SUITE_P(Cases, LocationTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(LocationSource, AValuePassedOverForItsTypeIsNamed) {
  testing_support::FakePlatform fake;
  fake.variables["VXIPNPPATH"] = "E:/env";
  platform::ScopedPlatform scoped(fake);
  const struct {
    platform::RegistryAnswer registry;
    std::string bytes;
    config::PathSource source;
    std::string ignored;
  } cases[] = {
      {kNotAString, withNul("REG_DWORD"), config::PathSource::Environment, "REG_DWORD"},
      {kFound, withNul("R:\\reg"), config::PathSource::Registry, ""},
      {kNoKey, "", config::PathSource::Environment, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ignored);
    fake.registryAnswer = c.registry;
    fake.registryBytes = c.bytes;
    char out[config::kPathBufferSize] = {};
    // Neither starting value is expected by a case, so an output the call leaves untouched fails
    // the comparison. An empty `ignored` must therefore be actively cleared.
    config::PathSource source = config::PathSource::Default;
    std::string ignored = "left over";
    ASSERT_EQ(config::cfgBuildConfigPath(out, &source, &ignored), 0);
    EXPECT_EQ(source, c.source);
    EXPECT_EQ(ignored, c.ignored);
  }
}

TEST(LocationOpen, APathTooLongFailsTheOpenAndWritesNothing) {
  testing_support::TempDir dir;
  testing_support::FakePlatform fake;
  // Pads the directory to 102 characters: a temporary path of 20 gets a separator and 81 x's. That
  // path may have at most 100 characters; at 101 only a separator follows, which is trimmed, and
  // beyond that the unsigned count wraps.
  fake.variables["VXIPNPPATH"] = dir.path() + "/" + std::string(102 - dir.path().size() - 1, 'x');
  platform::ScopedPlatform scoped(fake);
  CfgHandle* handle = reinterpret_cast<CfgHandle*>(&fake);  // not null before the call
  EXPECT_EQ(cfgOpenIni(0, &handle), CFG_ERR_OPEN);
  EXPECT_EQ(handle, nullptr);
  // Closing after a failed open is an error return, since the handle is null by then.
  EXPECT_EQ(cfgClose(handle), CFG_ERR_INVALID_HANDLE);
  EXPECT_TRUE(dir.list().empty());

  // The fake is changed while installed, and the next open sees the shorter value: 101 + 26 = 127
  // characters.
  fake.variables["VXIPNPPATH"].pop_back();  // 101 characters
  ASSERT_EQ(cfgOpenIni(0, &handle), CFG_SUCCESS);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  // The one entry is the directory named by the x's, made on the way to the file.
  EXPECT_EQ(dir.list().size(), 1u);
}

}  // namespace
