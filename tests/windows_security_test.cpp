// SPDX-License-Identifier: MIT
// The rights a lock file gets from its configuration's, and the question
// whether this user may write a file, on descriptors made here: the
// system's own answers, whatever a file system keeps of the rights.
#include "platform/windows_security.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using platform::SecurityDescriptor;

struct Sid {
  explicit Sid(WELL_KNOWN_SID_TYPE type) : bytes(SECURITY_MAX_SID_SIZE) {
    DWORD length = SECURITY_MAX_SID_SIZE;
    CreateWellKnownSid(type, nullptr, bytes.data(), &length);
    bytes.resize(length);
  }
  PSID get() { return bytes.data(); }
  std::vector<unsigned char> bytes;
};

// This user's SID.
std::vector<unsigned char> userSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  GetTokenInformation(token, TokenUser, info.data(), size, &size);
  CloseHandle(token);
  const PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  return std::vector<unsigned char>(static_cast<unsigned char*>(sid),
                                    static_cast<unsigned char*>(sid) + GetLengthSid(sid));
}

struct Entry {
  BYTE type;  // ACCESS_ALLOWED_ACE_TYPE or ACCESS_DENIED_ACE_TYPE
  BYTE flags;
  DWORD mask;
  std::vector<unsigned char> sid;
  bool operator==(const Entry&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Entry& e) {
    out << "{type " << int(e.type) << ", flags " << int(e.flags) << ", mask " << std::hex << e.mask << std::dec
        << ", sid of " << e.sid.size() << " bytes:";
    for (const unsigned char b : e.sid) out << ' ' << int(b);
    return out << '}';
  }
};

// A self-relative descriptor owned by this user, with `entries` as its
// access list (none: no list at all, which lets everyone in).
SecurityDescriptor descriptorOf(const std::vector<Entry>* entries) {
  SECURITY_DESCRIPTOR absolute;
  InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
  std::vector<unsigned char> owner = userSid();
  SetSecurityDescriptorOwner(&absolute, owner.data(), FALSE);
  SetSecurityDescriptorGroup(&absolute, owner.data(), FALSE);
  std::vector<unsigned char> buffer(4096);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  if (entries != nullptr) {
    InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION);
    for (const Entry& e : *entries) {
      std::vector<unsigned char> sid = e.sid;
      if (e.type == ACCESS_ALLOWED_ACE_TYPE) {
        AddAccessAllowedAceEx(acl, ACL_REVISION, e.flags, e.mask, sid.data());
      } else {
        AddAccessDeniedAceEx(acl, ACL_REVISION, e.flags, e.mask, sid.data());
      }
    }
  }
  SetSecurityDescriptorDacl(&absolute, TRUE, entries != nullptr ? acl : nullptr, FALSE);
  DWORD length = 0;
  MakeSelfRelativeSD(&absolute, nullptr, &length);
  SecurityDescriptor out(length);
  MakeSelfRelativeSD(&absolute, out.data(), &length);
  return out;
}

// The entries of a descriptor's access list; `protectedList` tells
// whether it is shielded from what a directory passes on.
std::vector<Entry> entriesOf(SecurityDescriptor& descriptor, bool& present, bool& protectedList) {
  BOOL hasList = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor.data(), &hasList, &dacl, &defaulted);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor.data(), &control, &revision);
  present = hasList && dacl != nullptr;
  protectedList = (control & SE_DACL_PROTECTED) != 0;
  std::vector<Entry> out;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(dacl, i, &ace);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    auto* sid = reinterpret_cast<unsigned char*>(const_cast<DWORD*>(&allowed->SidStart));
    out.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask,
                   std::vector<unsigned char>(sid, sid + GetLengthSid(sid))});
  }
  return out;
}

constexpr DWORD kRead = FILE_GENERIC_READ;
constexpr DWORD kReadWrite = FILE_GENERIC_READ | FILE_GENERIC_WRITE;
constexpr BYTE kAllow = ACCESS_ALLOWED_ACE_TYPE;
constexpr BYTE kDeny = ACCESS_DENIED_ACE_TYPE;

TEST(WindowsSecurity, TheLockLetsInTheFilesWritersAndNoOneElse) {
  const std::vector<unsigned char> me = userSid();
  const std::vector<unsigned char> everyone = Sid(WinWorldSid).bytes;
  const std::vector<unsigned char> users = Sid(WinBuiltinUsersSid).bytes;
  const std::vector<unsigned char> guests = Sid(WinBuiltinGuestsSid).bytes;
  const std::vector<Entry> file = {
      {kDeny, 0, FILE_WRITE_DATA, guests},                                         // kept: a denial
      {kAllow, INHERITED_ACE, FILE_ALL_ACCESS, me},                                // kept, no longer inherited
      {kAllow, 0, kRead, everyone},                                                // readers: not let in
      {kAllow, INHERITED_ACE, kReadWrite, users},                                  // kept
      {kAllow, 0, GENERIC_WRITE, everyone},                                        // a generic write counts
      {kAllow, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE, FILE_ALL_ACCESS, everyone},  // for nothing here
  };
  SecurityDescriptor source = descriptorOf(&file);
  SecurityDescriptor lock;
  ASSERT_TRUE(platform::writersOnly(source, lock));
  bool present = false;
  bool protectedList = false;
  EXPECT_EQ(entriesOf(lock, present, protectedList), (std::vector<Entry>{{kDeny, 0, FILE_WRITE_DATA, guests},
                                                                         {kAllow, 0, FILE_ALL_ACCESS, me},
                                                                         {kAllow, 0, kReadWrite, users},
                                                                         {kAllow, 0, GENERIC_WRITE, everyone}}));
  EXPECT_TRUE(present);
  EXPECT_TRUE(protectedList);

  // A file without an access list lets everyone write it, and its lock.
  SecurityDescriptor open = descriptorOf(nullptr);
  ASSERT_TRUE(platform::writersOnly(open, lock));
  EXPECT_TRUE(entriesOf(lock, present, protectedList).empty());
  EXPECT_FALSE(present);
}

TEST(WindowsSecurity, OnlyAWriterIsGrantedWriting) {
  const std::vector<unsigned char> me = userSid();
  const std::vector<unsigned char> everyone = Sid(WinWorldSid).bytes;
  const struct {
    const char* what;
    std::vector<Entry> entries;
    bool writes;
  } cases[] = {
      {"a reader", {{kAllow, 0, kRead, me}, {kAllow, 0, kRead, everyone}}, false},
      {"a writer", {{kAllow, 0, kReadWrite, me}}, true},
      {"everyone writes", {{kAllow, 0, kReadWrite, everyone}}, true},
      {"denied first", {{kDeny, 0, FILE_WRITE_DATA, everyone}, {kAllow, 0, FILE_ALL_ACCESS, me}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SecurityDescriptor descriptor = descriptorOf(&c.entries);
    EXPECT_EQ(platform::grants(descriptor, FILE_WRITE_DATA), c.writes);
    EXPECT_TRUE(platform::grants(descriptor, READ_CONTROL));  // the owner's, always
  }
  EXPECT_TRUE(platform::grants(descriptorOf(nullptr), FILE_WRITE_DATA));
}

}  // namespace
