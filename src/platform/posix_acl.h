// SPDX-License-Identifier: MIT
// POSIX access control lists in the form the kernel keeps them in the
// extended attributes "system.posix_acl_access" and "system.posix_acl_default":
// read, changed and written back without a library of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::posix {

inline constexpr const char* kAccessAclName = "system.posix_acl_access";
inline constexpr const char* kDefaultAclName = "system.posix_acl_default";

struct AclEntry {
  enum Tag : std::uint16_t { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20 };
  std::uint16_t tag = 0;
  std::uint16_t perm = 0;  // 4 read, 2 write, 1 execute
  std::uint32_t id = 0xFFFFFFFFu;
};

using Acl = std::vector<AclEntry>;

// None when `blob` is not a list of the known form.
std::optional<Acl> parseAcl(std::string_view blob);
// Sorted as the kernel wants it: by tag, then by id.
std::string encodeAcl(Acl acl);

// Who may write a file: the owner's user and group, the file's mode and,
// when it has one, its access control list.
struct FileRights {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint32_t mode = 0;  // permission bits, 0777 and the special bits
  std::optional<Acl> acl;
};

// What a file that only the writers of `config` may open, and then to read
// and write, gets when `creator` makes it with group `group`: each user,
// group and class that `config` names gets read and write where it may
// write `config` and nothing where it may not; the creator, who may write
// it, gets read and write. `mode` says it for the owner, the group and the
// others; `acl`, when `config` names other users or groups, names them.
struct WritersOnly {
  std::uint32_t mode = 0;
  std::optional<Acl> acl;
};
WritersOnly writersOnly(const FileRights& config, std::uint32_t creator, std::uint32_t group);

// Whether a lock file with rights `lock` lets in exactly the writers of
// `config`: its owner may write `config` (root; the owner of `config`; a
// user its list names; else as a member of the lock's group, or as one of
// the others), and its mode and list are what writersOnly() gives for that
// owner and group. `listsKept` is false where the lock's file system keeps
// no access lists, so that the mode alone says what it can. The answer
// depends on the two files' rights only, never on who asks, so that every
// saver judges a lock alike.
// In a directory shared by the configuration's group (`sharedDirectory`:
// the group's, which it may write, set-group-id and not sticky) a lock of
// that group made while its owner owned the configuration fits too, where
// the group may do what the owner may: each member's save there makes the
// file that member's.
bool lockFits(const FileRights& config, const FileRights& lock, bool listsKept, bool sharedDirectory = false);

// The access control list that a file made with `createMode` gets in a
// directory whose default list is `directoryDefault`, as the kernel gives it
// to a file made by open(2).
Acl inheritedAcl(const Acl& directoryDefault, std::uint32_t createMode);

}  // namespace platform::posix
