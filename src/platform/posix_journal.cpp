// SPDX-License-Identifier: MIT
#include "platform/posix_journal.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/posix_files.h"
#include "platform/posix_rights.h"

namespace platform::posix {
namespace {

constexpr std::uint16_t kReadWrite = 6;
constexpr std::uint16_t kWrite = 2;

// What each class of a file's mode and list grants, the mask applied.
struct Grants {
  std::uint16_t group = 0;
  std::uint16_t other = 0;
  std::map<std::uint32_t, std::uint16_t> users;
  std::map<std::uint32_t, std::uint16_t> groups;
};

Grants grantsOf(std::uint32_t mode, const std::optional<Acl>& acl) {
  Grants g;
  g.group = static_cast<std::uint16_t>((mode >> 3) & 7);
  g.other = static_cast<std::uint16_t>(mode & 7);
  if (!acl) return g;
  std::uint16_t limit = 7;
  for (const AclEntry& e : *acl) {
    if (e.tag == AclEntry::Mask) limit = e.perm;
  }
  for (const AclEntry& e : *acl) {
    const auto perm = static_cast<std::uint16_t>(e.perm & limit);
    if (e.tag == AclEntry::GroupObj) g.group = perm;
    if (e.tag == AclEntry::User) g.users[e.id] = perm;
    if (e.tag == AclEntry::Group) g.groups[e.id] = perm;
    if (e.tag == AclEntry::Other) g.other = e.perm;
  }
  return g;
}

bool writes(const std::map<std::uint32_t, std::uint16_t>& entries, std::uint32_t id) {
  const auto found = entries.find(id);
  return found != entries.end() && (found->second & kWrite) != 0;
}

}  // namespace

bool writesBeyond(int fd, const struct stat& st, const FileRights& config) {
  FileRights journal;
  rightsOf(fd, st, journal);
  const SameAccess allowed = sameAccess(config, st.st_uid, st.st_gid);
  const Grants have = grantsOf(journal.mode, journal.acl);
  const Grants may = grantsOf(allowed.mode, allowed.acl);
  if ((have.group & kWrite) != 0 && (may.group & kWrite) == 0) return true;
  if ((have.other & kWrite) != 0 && (may.other & kWrite) == 0) return true;
  for (const auto& [uid, perm] : have.users) {
    if ((perm & kWrite) != 0 && !writes(may.users, uid)) return true;
  }
  for (const auto& [gid, perm] : have.groups) {
    if ((perm & kWrite) != 0 && !writes(may.groups, gid)) return true;
  }
  return false;
}

SameAccess sameAccess(const FileRights& config, std::uint32_t creator, std::uint32_t group) {
  // The configuration's entries as the kernel checks them, the first that
  // matches deciding, each with what it grants once the mask has limited it.
  std::map<std::uint32_t, std::uint16_t> users;
  std::map<std::uint32_t, std::uint16_t> groups;
  std::uint16_t others = static_cast<std::uint16_t>(config.mode & kReadWrite);
  users[config.uid] = static_cast<std::uint16_t>((config.mode >> 6) & kReadWrite);
  if (config.acl) {
    std::uint16_t limit = 7;
    for (const AclEntry& e : *config.acl) {
      if (e.tag == AclEntry::Mask) limit = e.perm;
    }
    for (const AclEntry& e : *config.acl) {
      const auto perm = static_cast<std::uint16_t>(e.perm & limit & kReadWrite);
      if (e.tag == AclEntry::User) users[e.id] = perm;
      if (e.tag == AclEntry::Group) groups[e.id] = perm;
      if (e.tag == AclEntry::GroupObj) groups[config.gid] = perm;
      if (e.tag == AclEntry::Other) others = static_cast<std::uint16_t>(e.perm & kReadWrite);
    }
  } else {
    groups[config.gid] = static_cast<std::uint16_t>((config.mode >> 3) & kReadWrite);
  }
  // The creator owns the file; members of its group get what that group
  // gets on the configuration, or, for a group the configuration does not
  // name, what the others get.
  users.erase(creator);
  const auto own = groups.find(group);
  const std::uint16_t groupPerm = own != groups.end() ? own->second : others;
  if (own != groups.end()) groups.erase(own);
  SameAccess out;
  out.mode = (kReadWrite << 6) | (groupPerm << 3) | others;
  if (users.empty() && groups.empty()) return out;
  std::uint16_t mask = groupPerm;
  Acl acl;
  acl.push_back({AclEntry::UserObj, kReadWrite, 0xFFFFFFFFu});
  for (const auto& [uid, perm] : users) {
    acl.push_back({AclEntry::User, perm, uid});
    mask = static_cast<std::uint16_t>(mask | perm);
  }
  acl.push_back({AclEntry::GroupObj, groupPerm, 0xFFFFFFFFu});
  for (const auto& [gid, perm] : groups) {
    acl.push_back({AclEntry::Group, perm, gid});
    mask = static_cast<std::uint16_t>(mask | perm);
  }
  acl.push_back({AclEntry::Mask, mask, 0xFFFFFFFFu});
  acl.push_back({AclEntry::Other, others, 0xFFFFFFFFu});
  out.mode = (kReadWrite << 6) | (static_cast<std::uint32_t>(mask) << 3) | others;
  out.acl = std::move(acl);
  return out;
}

bool giveJournalRights(int fd, const FileRights& config, IoError& error) {
  // The configuration's group where this user may give it; else the file
  // keeps its own, and the list names the configuration's.
  if (::fchown(fd, static_cast<uid_t>(-1), config.gid) != 0) {
    // Not a member of that group: the file's own stays.
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(error, "journal", errno);
  const SameAccess access = sameAccess(config, st.st_uid, st.st_gid);
  if (access.acl) {
    const std::string blob = encodeAcl(*access.acl);
    if (::fsetxattr(fd, kAccessAclName, blob.data(), blob.size(), 0) == 0) return true;
  }
  // No list needed, or none possible here: the mode says what it can.
  ::fremovexattr(fd, kAccessAclName);
  return ::fchmod(fd, static_cast<mode_t>(access.mode)) == 0 || fail(error, "journal", errno);
}

}  // namespace platform::posix
