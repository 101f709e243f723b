// SPDX-License-Identifier: MIT
// Whether a lock file's rights fit its configuration's: the lock lets in
// exactly those who may write the configuration, its owner among them. A
// lock that does not fit is replaced by the next save, so each verdict
// here is one that decides whether a user keeps, or gets, the lock.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/posix_acl.h"

namespace {

using platform::posix::Acl;
using platform::posix::AclEntry;
using platform::posix::FileRights;
using platform::posix::lockFits;

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kOwner = 1000;
constexpr std::uint32_t kLab = 500;
constexpr std::uint32_t kMember = 1001;  // of kLab
constexpr std::uint32_t kListed = 1002;
constexpr std::uint32_t kReader = 1003;

FileRights rights(std::uint32_t uid, std::uint32_t gid, std::uint32_t mode, std::optional<Acl> acl = std::nullopt) {
  FileRights r;
  r.uid = uid;
  r.gid = gid;
  r.mode = mode;
  r.acl = std::move(acl);
  return r;
}

// A list of the named entries, with the owner's, group's, mask's and
// others' entries around them.
Acl list(std::uint16_t owner, std::vector<AclEntry> named, std::uint16_t group, std::uint16_t others) {
  Acl acl = {{AclEntry::UserObj, owner, kNone}, {AclEntry::GroupObj, group, kNone}};
  acl.insert(acl.end(), named.begin(), named.end());
  acl.push_back({AclEntry::Mask, 6, kNone});
  acl.push_back({AclEntry::Other, others, kNone});
  return acl;
}

TEST(LockRights, ALockFitsWhenItLetsInExactlyTheWriters) {
  const FileRights shared = rights(kOwner, kLab, 0664);
  const FileRights listed = rights(kOwner, kLab, 0664, list(6, {{AclEntry::User, 4, kReader}}, 6, 4));
  const FileRights withWriter = rights(kOwner, kLab, 0664, list(6, {{AclEntry::User, 6, kListed}}, 4, 4));
  const FileRights private644 = rights(kOwner, kLab, 0644);
  const struct {
    const char* what;
    FileRights config;
    FileRights lock;
    bool listsKept;
    bool fits;
  } cases[] = {
      {"the owner's lock of a shared file", shared, rights(kOwner, kLab, 0660), true, true},
      {"root's first lock, before the file was shared", shared, rights(0, 0, 0600), true, false},
      {"root's lock made for the shared file", shared,
       rights(0, kLab, 0660, list(6, {{AclEntry::User, 6, kOwner}}, 6, 0)), true, true},
      {"a member's lock, naming the owner", shared,
       rights(kMember, kLab, 0660, list(6, {{AclEntry::User, 6, kOwner}}, 6, 0)), true, true},
      {"a member's lock after the group lost write", private644,
       rights(kMember, kLab, 0660, list(6, {{AclEntry::User, 6, kOwner}}, 6, 0)), true, false},
      {"a reader the list names, refused by name", listed,
       rights(kOwner, kLab, 0660, list(6, {{AclEntry::User, 0, kReader}}, 6, 0)), true, true},
      {"a reader the lock does not name, let in with the group", listed, rights(kOwner, kLab, 0660), true, false},
      {"a listed writer's lock entry", withWriter,
       rights(kOwner, kLab, 0660, list(6, {{AclEntry::User, 6, kListed}}, 0, 0)), true, true},
      {"the listed writer taken off the list", private644,
       rights(kOwner, kLab, 0660, list(6, {{AclEntry::User, 6, kListed}}, 0, 0)), true, false},
      {"a lock owned by the writer taken off the list", private644, rights(kListed, kLab, 0600), true, false},
      {"a lock owned by a stranger, mode 000", shared, rights(4005, 4005, 0000), true, false},
      {"a lock that lets the others in", shared, rights(kOwner, kLab, 0666), true, false},
      {"a lock with a set-id bit", shared, rights(kOwner, kLab, 02660), true, false},
      {"no lists on the file system: the mode says what it can", shared, rights(kMember, kLab, 0660), false, true},
      {"a list that could have been kept", shared, rights(kMember, kLab, 0660), true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lockFits(c.config, c.lock, c.listsKept), c.fits) << c.what;
  }
}

TEST(LockRights, InADirectorySharedByTheGroupALockOutlivesAMembersSave) {
  // The member's lock, made while the member owned the file; then another
  // member's save made the file that one's. In a directory shared by the
  // group the lock still fits (the new owner is let in by the group), so
  // no saver replaces it while the member holds it; elsewhere the owner,
  // who may be no member, is not let in, and it does not.
  const FileRights nowTheirs = rights(kOwner, kLab, 0664);
  const FileRights membersLock = rights(kMember, kLab, 0660);
  EXPECT_TRUE(lockFits(nowTheirs, membersLock, true, true));
  EXPECT_FALSE(lockFits(nowTheirs, membersLock, true, false));
  // Not where the group may do less than the owner, nor for another group.
  EXPECT_FALSE(lockFits(rights(kOwner, kLab, 0644), rights(kMember, kLab, 0600), true, true));
  EXPECT_FALSE(lockFits(nowTheirs, rights(kMember, kMember, 0660), true, true));
  // Nor for a lock whose owner may no longer write.
  EXPECT_FALSE(lockFits(rights(kOwner, kLab, 0644), rights(kMember, kLab, 0660), true, true));
}

}  // namespace
