// SPDX-License-Identifier: MIT
// Saves on Windows as its users meet them: a replaced file keeps the rights
// it had, the lock lets in exactly the configuration's writers, another
// program that has the file open is waited for or written around, and a
// directory of any name works.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "config/handle.h"
#include "config/tool_access.h"
#include "config_fixture.h"
#include "temp_files.h"

namespace {

using testing_support::ConfigTest;
using testing_support::expectNoTempFiles;

constexpr const char* kConfig = "[GPIB-CONFIG]\r\nSRQPollTime=250\r\n";
constexpr const char* kConfigAt7 = "[GPIB-CONFIG]\r\nSRQPollTime=7\r\n";

std::wstring wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The file's bytes, read by its UTF-8 name through the wide functions;
// "<missing>" when it cannot be opened.
std::string bytesOf(const std::string& path) {
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string text;
  char piece[4096];
  DWORD got = 0;
  while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0) text.append(piece, got);
  CloseHandle(file);
  return text;
}

void writeBytes(const std::string& path, const std::string& text) {
  HANDLE file =
      CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// SIDs of this user and of everyone.
struct Sids {
  Sids() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    userBuffer.resize(size);
    GetTokenInformation(token, TokenUser, userBuffer.data(), size, &size);
    CloseHandle(token);
    everyone.resize(SECURITY_MAX_SID_SIZE);
    DWORD length = SECURITY_MAX_SID_SIZE;
    CreateWellKnownSid(WinWorldSid, nullptr, everyone.data(), &length);
  }
  PSID user() { return reinterpret_cast<TOKEN_USER*>(userBuffer.data())->User.Sid; }
  PSID world() { return everyone.data(); }
  std::vector<unsigned char> userBuffer;
  std::vector<unsigned char> everyone;
};

// Gives the file a protected access list: `mine` for this user, `theirs`
// for everyone (nothing when 0).
void setRights(const std::string& path, DWORD mine, DWORD theirs) {
  Sids sids;
  std::vector<unsigned char> buffer(1024);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION));
  ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, mine, sids.user()));
  if (theirs != 0) {
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, theirs, sids.world()));
  }
  std::wstring name = wide(path);
  ASSERT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  acl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS))
      << path;
}

// What the file's access list grants `sid`, as its entries say.
DWORD rightsOf(const std::string& path, PSID sid) {
  std::wstring name = wide(path);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return 0xFFFFFFFF;
  }
  DWORD granted = 0;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    GetAce(dacl, i, &entry);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    const PSID entrySid = const_cast<DWORD*>(&allowed->SidStart);
    if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(entrySid, sid)) granted |= allowed->Mask;
  }
  LocalFree(descriptor);
  return granted;
}

DWORD everyonesRights(const std::string& path) { return rightsOf(path, Sids().world()); }

class WindowsFiles : public ConfigTest {
 protected:
  void SetUp() override { CreateDirectoryW(wide(dir_.path() + "/win95").c_str(), nullptr); }
  std::string dir() const { return dir_.path() + "/win95/Ambrel"; }
  std::string lockPath() const { return dir() + "/.wrenfold.ini.lock"; }
  std::string journalPath() const { return dir() + "/.wrenfold.ini.journal"; }
  void write(const std::string& text) {
    CreateDirectoryW(wide(dir()).c_str(), nullptr);
    writeBytes(configPath(), text);
  }
};

// Sets SRQPollTime to 7 and closes.
config::Status setAndClose(CfgHandle* handle, platform::IoError* why = nullptr) {
  EXPECT_EQ(cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, 7u), CFG_SUCCESS);
  return config::closeConfig(handle, why);
}

constexpr DWORD kRead = FILE_GENERIC_READ;
constexpr DWORD kReadWrite = FILE_GENERIC_READ | FILE_GENERIC_WRITE;

TEST_F(WindowsFiles, ASaveKeepsTheAccessListAndTheLockLetsInTheWritersAlone) {
  const struct {
    const char* what;
    DWORD everyone;
    bool writesLock;  // may everyone open the lock for writing
  } cases[] = {{"everyone may write it", kReadWrite, true}, {"everyone may read it", kRead, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileW(wide(lockPath()).c_str());
    DeleteFileW(wide(journalPath()).c_str());
    write(kConfig);
    setRights(configPath(), FILE_ALL_ACCESS, c.everyone);
    const DWORD before = everyonesRights(configPath());
    ASSERT_EQ(before & FILE_WRITE_DATA, c.writesLock ? DWORD{FILE_WRITE_DATA} : 0u);
    EXPECT_EQ(setAndClose(open()), config::Status::Ok);
    EXPECT_EQ(bytesOf(configPath()), kConfigAt7);
    EXPECT_EQ(everyonesRights(configPath()), before);
    // The lock grants everyone writing when the file does, and nothing,
    // not even reading, when it does not.
    const DWORD lock = everyonesRights(lockPath());
    EXPECT_EQ((lock & FILE_WRITE_DATA) != 0, c.writesLock);
    if (!c.writesLock) {
      EXPECT_EQ(lock & FILE_READ_DATA, 0u);
    }
    // A file others may write gets the journal that a rewrite in place by
    // one of them needs, with the file's own list; one only its owner may
    // write gets none.
    EXPECT_EQ(GetFileAttributesW(wide(journalPath()).c_str()) != INVALID_FILE_ATTRIBUTES, c.writesLock);
    if (c.writesLock) {
      EXPECT_EQ(everyonesRights(journalPath()), before);
    }
  }
}

TEST_F(WindowsFiles, ALockThatRefusesWritingDoesNotStopAWriter) {
  // Two ways an older version's lock refuses this writer: an access list
  // that grants only reading (which a system may not hold against the
  // file's owner: Wine run by root), and the read-only mark.
  const struct {
    const char* what;
    DWORD attributes;
  } cases[] = {{"an access list of readers", FILE_ATTRIBUTE_NORMAL}, {"marked read-only", FILE_ATTRIBUTE_READONLY}};
  int shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(kConfig);
    SetFileAttributesW(wide(lockPath()).c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(wide(lockPath()).c_str());
    writeBytes(lockPath(), "");
    setRights(lockPath(), kRead | WRITE_DAC, kRead);
    SetFileAttributesW(wide(lockPath()).c_str(), c.attributes);
    const DWORD lockRights = everyonesRights(lockPath());
    HANDLE probe = CreateFileW(wide(lockPath()).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      continue;  // this system lets this user write it all the same
    }
    ++shown;
    EXPECT_EQ(setAndClose(open()), config::Status::Ok);
    EXPECT_EQ(bytesOf(configPath()), kConfigAt7);
    // The old lock is left as it was.
    EXPECT_EQ(everyonesRights(lockPath()), lockRights);
    EXPECT_EQ(GetFileAttributesW(wide(lockPath()).c_str()) & FILE_ATTRIBUTE_READONLY,
              c.attributes & FILE_ATTRIBUTE_READONLY);
  }
  SetFileAttributesW(wide(lockPath()).c_str(), FILE_ATTRIBUTE_NORMAL);
  if (shown == 0) GTEST_SKIP() << "this system lets this user write a lock file whatever its rights (Wine run by root)";
}

TEST_F(WindowsFiles, AUserWhoMayOnlyReadTheFileMakesNoLock) {
  write(kConfig);
  setRights(configPath(), kRead | WRITE_DAC, kRead);
  Sids sids;
  if (rightsOf(configPath(), sids.user()) & FILE_WRITE_DATA) {
    setRights(configPath(), FILE_ALL_ACCESS, 0);
    GTEST_SKIP() << "this system does not keep an access list that refuses the file's owner writing (Wine)";
  }
  platform::IoError why;
  EXPECT_EQ(setAndClose(open(), &why), config::Status::SaveFailed);
  // Said at the lock; where the system shows the missing right as the
  // read-only mark (Wine), as that.
  EXPECT_TRUE(why.text().find("may not write") != std::string::npos ||
              why.text().find("is marked read-only") != std::string::npos)
      << why.text();
  EXPECT_EQ(GetFileAttributesW(wide(lockPath()).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(bytesOf(configPath()), kConfig);
  setRights(configPath(), FILE_ALL_ACCESS, 0);
}

// Another program's handle on a file, opened with `share`; closed when
// released, or from another thread after `hold`.
class OtherProgram {
 public:
  OtherProgram(const std::string& path, DWORD share)
      : file_(CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~OtherProgram() { release(); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  bool holds() const { return file_ != INVALID_HANDLE_VALUE; }
  void releaseAfter(std::chrono::milliseconds hold) {
    closer_ = std::thread([this, hold] {
      std::this_thread::sleep_for(hold);
      CloseHandle(file_);
    });
  }
  void release() {
    if (closer_.joinable()) {
      closer_.join();
    } else if (holds()) {
      CloseHandle(file_);
    }
    file_ = INVALID_HANDLE_VALUE;
  }
  // What the file holds as seen through this program's handle.
  std::string bytes() const {
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
    std::string text(4096, '\0');
    DWORD got = 0;
    ReadFile(file_, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
    text.resize(got);
    return text;
  }

 private:
  HANDLE file_;
  std::thread closer_;
};

// Longer than a moment's retry, far shorter than the lock's deadline.
constexpr std::chrono::milliseconds kAWhile{2500};

TEST_F(WindowsFiles, AProgramThatHasTheFileOpenWithoutSharingIsWaitedFor) {
  write(kConfig);
  {
    OtherProgram other(configPath(), 0);
    ASSERT_TRUE(other.holds());
    other.releaseAfter(kAWhile);
    CfgHandle* handle = open();
    std::uint32_t poll = 0;
    EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &poll), CFG_SUCCESS);
    EXPECT_EQ(poll, 250u);  // the file's, not the default
    EXPECT_EQ(config::loadStateOf(handle).refused, false);
    cfgClose(handle);
  }
  CfgHandle* handle = open();
  EXPECT_EQ(cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, 7u), CFG_SUCCESS);
  OtherProgram other(configPath(), 0);
  ASSERT_TRUE(other.holds());
  other.releaseAfter(kAWhile);
  EXPECT_EQ(config::closeConfig(handle, nullptr), config::Status::Ok);
  other.release();
  EXPECT_EQ(bytesOf(configPath()), kConfigAt7);
  expectNoTempFiles(dir());
}

TEST_F(WindowsFiles, AProgramThatLetsOthersWriteButNotReplaceGetsTheFileRewrittenInPlace) {
  write(kConfig);
  CfgHandle* handle = open();
  OtherProgram other(configPath(), FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(other.holds());
  platform::IoError why;
  EXPECT_EQ(setAndClose(handle, &why), config::Status::Ok) << why.text();
  // The other program sees the new text through its own handle: the file
  // it has open is the one that was written.
  EXPECT_EQ(other.bytes(), kConfigAt7);
  other.release();
  EXPECT_EQ(bytesOf(configPath()), kConfigAt7);
  expectNoTempFiles(dir());
}

TEST_F(WindowsFiles, AProgramThatKeepsTheFilePastTheDeadlineFailsTheSaveAndChangesNothing) {
  const struct {
    const char* what;
    DWORD share;
  } cases[] = {{"without sharing", 0}, {"sharing reading only", FILE_SHARE_READ}};
  platform_.lockTimeout = std::chrono::milliseconds(300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(kConfig);
    CfgHandle* handle = open();
    OtherProgram other(configPath(), c.share);
    ASSERT_TRUE(other.holds());
    platform::IoError why;
    EXPECT_EQ(setAndClose(handle, &why), config::Status::SaveFailed);
    EXPECT_FALSE(why.reason.empty());
    other.release();
    EXPECT_EQ(bytesOf(configPath()), kConfig);
    expectNoTempFiles(dir());
  }
}

TEST_F(WindowsFiles, ADirectoryOfAnyNameWorks) {
  for (const char* name : {"Лаборатория", "測定", "Ünïcödé ☃"}) {
    SCOPED_TRACE(name);
    const std::string framework = dir_.path() + "/" + name;
    ASSERT_TRUE(CreateDirectoryW(wide(framework).c_str(), nullptr));
    platform_.variables["VXIPNPPATH"] = framework;
    const std::string path = framework + "/win95/Ambrel/wrenfold.ini";
    // Made with the defaults, then saved over, then read back.
    CfgHandle* handle = open();
    EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
    EXPECT_NE(bytesOf(path), "<missing>");
    EXPECT_EQ(setAndClose(open()), config::Status::Ok);
    EXPECT_NE(bytesOf(path).find("SRQPollTime=7\r\n"), std::string::npos);
    std::uint32_t poll = 0;
    handle = open();
    EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &poll), CFG_SUCCESS);
    EXPECT_EQ(poll, 7u);
    EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  }
}

}  // namespace
