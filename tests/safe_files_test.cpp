// Loads and saves that cannot be turned against the user: a file that is
// there but cannot be read is never replaced, a save keeps what the old
// file had and writes through links, its temporary file is private, the
// sweep removes only what the library left, and the rewrite in place never
// cuts the file before its new text has room.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/tool_access.h"
#include "config_fixture.h"
#include "records.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace {

using testing_support::ConfigTest;
using testing_support::FileFault;
using testing_support::readText;
using testing_support::writeText;

constexpr const char* kConfig = "; mine\n[GPIB-CONFIG]\nSRQPollTime=250\n[ALIASES]\nNumAliases=0\n";

namespace fs = std::filesystem;

// Opens, sets one item, closes; gives the close's result.
std::int32_t setAndClose(CfgHandle* handle, std::uint32_t poll = 1) {
  EXPECT_EQ(cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, poll), CFG_SUCCESS);
  return cfgClose(handle);
}

class SafeFiles : public ConfigTest {
 protected:
  void SetUp() override { fs::create_directories(fs::path(configPath()).parent_path()); }
  std::string dir() const { return fs::path(configPath()).parent_path().generic_string(); }
};

struct Unreadable {
  const char* what;
  std::function<void()> make;
  std::function<bool()> untouched;
};

TEST_F(SafeFiles, AFileThatIsThereButCannotBeReadIsNeverReplaced) {
  const std::vector<Unreadable> cases = {
    {"an I/O error",
     [this] {
       writeConfig(kConfig);
       platform_.fault = FileFault::Read;
     },
     [this] { return configText() == kConfig; }},
    {"a directory", [this] { fs::create_directory(configPath()); },
     [this] { return fs::is_directory(configPath()) && fs::is_empty(configPath()); }},
#if !defined(_WIN32)
    // Opened without blocking: a FIFO with no writer must not hang the open.
    {"a FIFO", [this] { ASSERT_EQ(::mkfifo(configPath().c_str(), 0644), 0); },
     [this] { return fs::is_fifo(fs::symlink_status(configPath())); }},
    {"a link to a device", [this] { fs::create_symlink("/dev/null", configPath()); },
     [this] { return fs::is_symlink(fs::symlink_status(configPath())) && fs::is_character_file("/dev/null"); }},
#endif
  };
  for (const Unreadable& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    CfgHandle* handle = open();
    ASSERT_NE(handle, nullptr);
    platform_.fault = FileFault::None;
    EXPECT_TRUE(config::loadStateOf(handle).refused);
    EXPECT_FALSE(config::loadStateOf(handle).reason.empty());
    std::uint32_t poll = 0;
    EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &poll), CFG_SUCCESS);
    EXPECT_EQ(poll, 500u);  // the defaults, for readers
    EXPECT_EQ(setAndClose(handle), CFG_ERR_SAVE);
    EXPECT_TRUE(c.untouched());
    EXPECT_EQ(dir_.list("win95/Ambrel"), std::vector<std::string>{"wrenfold.ini"});
    fs::remove_all(configPath());
  }
}

TEST_F(SafeFiles, AMissingFileStillGetsTheDefaults) {
  EXPECT_EQ(cfgClose(open()), CFG_SUCCESS);
  EXPECT_EQ(savedDocument().find("GPIB-CONFIG", "SRQPollTime").value(), "500");
}

TEST_F(SafeFiles, TheRewriteInPlaceNeverCutsTheFileFirst) {
  // A directory that takes no new file: the file is rewritten in place.
  writeConfig(kConfig);
  platform_.fault = FileFault::CreateTemp;
  EXPECT_EQ(setAndClose(open(), 7), CFG_SUCCESS);
  EXPECT_EQ(savedDocument().find("GPIB-CONFIG", "SRQPollTime").value(), "7");

  // A full disk as well: the longer text finds no room, and the file stays
  // as it was, byte for byte.
  writeConfig(kConfig);
  platform_.fault = FileFault::DiskFull;
  CfgHandle* handle = open();
  const CfgRsrcRecord longer = testing_support::record("GPIB0::3::INSTR", std::string(100, 'a'));
  EXPECT_EQ(cfgSetConfigItem(handle, CFG_ITEM_ADD_RESOURCE, &longer), CFG_SUCCESS);
  EXPECT_EQ(cfgClose(handle), CFG_ERR_SAVE);
  EXPECT_EQ(configText(), kConfig);
  EXPECT_EQ(dir_.list("win95/Ambrel"), (std::vector<std::string>{".wrenfold.ini.lock", "wrenfold.ini"}));
}

TEST_F(SafeFiles, NoLockNoSave) {
  writeConfig(kConfig);
  CfgHandle* handle = open();
  platform_.fault = FileFault::Lock;
  EXPECT_EQ(setAndClose(handle), CFG_ERR_SAVE);
  EXPECT_EQ(configText(), kConfig);
}

#if !defined(_WIN32)

struct LinkCase {
  const char* what;
  // Makes the configuration's path a link; gives the file it leads to.
  std::function<std::string()> make;
};

TEST_F(SafeFiles, ALinkIsWrittenThroughAndStaysALink) {
  const std::vector<LinkCase> cases = {
      {"absolute",
       [this] {
         writeText(dir_.file("real.ini"), kConfig);
         fs::create_symlink(dir_.file("real.ini"), configPath());
         return dir_.file("real.ini");
       }},
      {"relative, from the link's own directory",
       [this] {
         fs::create_directories(dir_.file("elsewhere"));
         writeText(dir_.file("elsewhere/real.ini"), kConfig);
         fs::create_symlink("../../elsewhere/real.ini", configPath());
         return dir_.file("elsewhere/real.ini");
       }},
      {"a chain of two",
       [this] {
         writeText(dir_.file("real.ini"), kConfig);
         fs::create_symlink(dir_.file("real.ini"), dir_.file("middle.ini"));
         fs::create_symlink(dir_.file("middle.ini"), configPath());
         return dir_.file("real.ini");
       }},
      {"dangling: the file it names is made",
       [this] {
         fs::create_symlink(dir_.file("new/real.ini"), configPath());
         return dir_.file("new/real.ini");
       }},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string target = c.make();
    EXPECT_EQ(setAndClose(open(), 42), CFG_SUCCESS);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(configPath())));
    inistore::Document saved;
    saved.parse(readText(target));
    EXPECT_EQ(saved.find("GPIB-CONFIG", "SRQPollTime").value_or("absent"), "42");
    // No temporary file is left beside the link or the file.
    for (const std::string& d : {dir(), fs::path(target).parent_path().generic_string()}) {
      for (const auto& entry : fs::directory_iterator(d)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
      }
    }
    fs::remove_all(dir_.path() + "/win95");
    fs::create_directories(dir());
  }
}

TEST_F(SafeFiles, APathThatBecameSomethingElseIsNotReplaced) {
  writeConfig(kConfig);
  CfgHandle* handle = open();
  fs::remove(configPath());
  ASSERT_EQ(::mkfifo(configPath().c_str(), 0644), 0);
  EXPECT_EQ(setAndClose(handle), CFG_ERR_SAVE);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(configPath())));
}

// Watches the temporary file while the save writes it.
class WatchingPlatform : public testing_support::FakePlatform {
 public:
  bool createTemp(const platform::SaveTarget& target, platform::TempFile& temp, platform::IoError& error) override {
    const bool made = FakePlatform::createTemp(target, temp, error);
    if (made) names.push_back(temp.name);
    return made;
  }
  bool writeAll(platform::FileId file, const char* data, std::size_t size, platform::IoError& error) override {
    struct stat st {};
    ::fstat(static_cast<int>(file), &st);
    modes.push_back(st.st_mode & 07777);
    return FakePlatform::writeAll(file, data, size, error);
  }
  std::vector<std::string> names;
  std::vector<unsigned> modes;
};

TEST_F(SafeFiles, TheTemporaryFileIsPrivateFromItsFirstByteAndUnguessable) {
  WatchingPlatform watching;
  watching.family = platform_.family;
  watching.variables = platform_.variables;
  platform::ScopedPlatform scoped(watching);
  writeConfig(kConfig);
  ::chmod(configPath().c_str(), 0644);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(setAndClose(open(), 10 + i), CFG_SUCCESS);
  ASSERT_EQ(watching.names.size(), 2u);
  EXPECT_NE(watching.names[0], watching.names[1]);
  for (const std::string& name : watching.names) {
    ASSERT_EQ(name.size(), std::string(".wrenfold.ini.tmp-").size() + 12) << name;
    EXPECT_EQ(name.rfind(".wrenfold.ini.tmp-", 0), 0u) << name;
  }
  ASSERT_FALSE(watching.modes.empty());
  for (const unsigned mode : watching.modes) EXPECT_EQ(mode, 0600u);
  EXPECT_EQ(fs::status(configPath()).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(SafeFiles, ASaveKeepsModeOwnerGroupAndExtendedAttributes) {
  writeConfig(kConfig);
  ASSERT_EQ(::chmod(configPath().c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(configPath().c_str(), 1234, 2345), 0);
  }
  const bool xattrs = ::setxattr(configPath().c_str(), "user.iniconf", "kept", 4, 0) == 0;
  EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
  struct stat st {};
  ASSERT_EQ(::stat(configPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
  }
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(configPath().c_str(), "user.iniconf", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  } else {
    GTEST_LOG_(INFO) << "extended attributes are not supported here; that part is not checked";
  }
}

struct TempCase {
  const char* name;
  bool aged;
  bool otherOwner;
  bool link;
  bool removed;
};

TEST_F(SafeFiles, TheSweepRemovesOnlyWhatAKilledSaveLeft) {
  const bool root = ::geteuid() == 0;
  const std::vector<TempCase> cases = {
      {".wrenfold.ini.tmp-Ab3dEf6hIj9k", true, false, false, true},
      {".wrenfold.ini.tmp-Zz0zZz0zZz0z", false, false, false, false},  // a live save's
      {".wrenfold.ini.tmp-notes", true, false, false, false},
      {".wrenfold.ini.tmp-backup1234567", true, false, false, false},
      {".wrenfold.ini.tmp-Ab3dEf6hIj9", true, false, false, false},
      {".other.ini.tmp-Ab3dEf6hIj9k", true, false, false, false},
      {".wrenfold.ini.tmp-Link3dEf6hIj", true, false, true, false},
      {".wrenfold.ini.tmp-0ther0wner12", true, true, false, false},
  };
  writeConfig(kConfig);
  for (const TempCase& c : cases) {
    if (c.otherOwner && !root) continue;
    const std::string path = dir() + "/" + c.name;
    if (c.link) {
      fs::create_symlink(configPath(), path);
    } else {
      writeText(path, "left behind");
    }
    if (c.otherOwner) {
      ASSERT_EQ(::lchown(path.c_str(), 4321, 4321), 0);
    }
    if (c.aged) {
      const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
  }
  EXPECT_EQ(setAndClose(open()), CFG_SUCCESS);
  for (const TempCase& c : cases) {
    if (c.otherOwner && !root) continue;
    EXPECT_EQ(!fs::exists(fs::symlink_status(dir() + "/" + c.name)), c.removed) << c.name;
  }
}

#endif

}  // namespace
