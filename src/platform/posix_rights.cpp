// SPDX-License-Identifier: MIT
#include "platform/posix_rights.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/posix_files.h"

namespace platform::posix {
namespace {

// The process's umask, which can only be read by setting it, so it is read
// from the kernel where it tells.
mode_t currentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    bool known = false;
    while (!known && std::fgets(line, sizeof line, status) != nullptr) {
      known = std::sscanf(line, "Umask: %o", &value) == 1;
    }
    std::fclose(status);
    if (known) return static_cast<mode_t>(value);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

std::uint32_t modeOfAcl(const Acl& acl) {
  std::uint32_t user = 0, group = 0, mask = 0, other = 0;
  bool hasMask = false;
  for (const AclEntry& e : acl) {
    if (e.tag == AclEntry::UserObj) user = e.perm;
    if (e.tag == AclEntry::GroupObj) group = e.perm;
    if (e.tag == AclEntry::Mask) {
      mask = e.perm;
      hasMask = true;
    }
    if (e.tag == AclEntry::Other) other = e.perm;
  }
  return (user << 6) | ((hasMask ? mask : group) << 3) | other;
}

bool isAclName(const char* name) {
  return std::strcmp(name, kAccessAclName) == 0 || std::strcmp(name, kDefaultAclName) == 0;
}

// Copies the extended attributes of `from` but the access control lists
// onto `to`.
void copyOtherAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size <= 0) return;
  for (std::size_t i = 0; i < static_cast<std::size_t>(size);) {
    const char* name = names.data() + i;
    i += std::strlen(name) + 1;
    if (isAclName(name)) continue;
    if (const auto value = attributeOf(from, name)) {
      // An attribute this user may not set (another's security label, say)
      // stays behind; it grants no one anything.
      ::fsetxattr(to, name, value->data(), value->size(), 0);
    }
  }
}

void removeAccessAcl(int fd) {
  // A file system without lists has none to remove.
  ::fremovexattr(fd, kAccessAclName);
}

}  // namespace

std::optional<std::string> attributeOf(int fd, const char* name) {
  // A descriptor opened only to name files (a directory this user may not
  // list) has no attributes of its own to ask; its /proc name has.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  bool byName = false;
  const auto get = [&](char* buffer, std::size_t size) {
    return byName ? ::getxattr(self.c_str(), name, buffer, size) : ::fgetxattr(fd, name, buffer, size);
  };
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t length = get(nullptr, 0);
    if (length < 0 && errno == EBADF && !byName) {
      byName = true;
      length = get(nullptr, 0);
    }
    if (length < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(length), '\0');
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;  // grew meanwhile: asked again
  }
  return std::nullopt;
}

bool keepsLists(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  ssize_t got = ::fgetxattr(fd, kAccessAclName, nullptr, 0);
  if (got < 0 && errno == EBADF) got = ::getxattr(self.c_str(), kAccessAclName, nullptr, 0);
  return got >= 0 || errno != EOPNOTSUPP;
}

void rightsOf(int fd, const struct stat& st, FileRights& rights) {
  rights.uid = st.st_uid;
  rights.gid = st.st_gid;
  rights.mode = st.st_mode & 07777;
  rights.acl.reset();
  if (const auto blob = attributeOf(fd, kAccessAclName)) rights.acl = parseAcl(*blob);
}

FileRights newFileRights(int directory) {
  FileRights rights;
  rights.uid = ::geteuid();
  rights.gid = ::getegid();
  struct stat dir {};
  if (::fstat(directory, &dir) == 0 && (dir.st_mode & S_ISGID) != 0) rights.gid = dir.st_gid;
  std::optional<Acl> inherited;
  if (const auto blob = attributeOf(directory, kDefaultAclName)) inherited = parseAcl(*blob);
  if (inherited) {
    // The umask plays no part where the directory has a default list.
    rights.acl = inheritedAcl(*inherited, 0666);
    rights.mode = modeOfAcl(*rights.acl);
  } else {
    rights.mode = 0666 & ~currentUmask();
  }
  return rights;
}

bool giveRights(int to, const FileRights& rights, int from, IoError& error) {
  struct stat now {};
  if (::fstat(to, &now) != 0) return fail(error, "stat", errno);
  if (now.st_uid != rights.uid || now.st_gid != rights.gid) {
    // Owner first: a change of it clears the set-id bits of the mode. Only
    // root can give a file away, and a user only a group of theirs.
    const uid_t uid = now.st_uid == rights.uid ? static_cast<uid_t>(-1) : rights.uid;
    const gid_t gid = now.st_gid == rights.gid ? static_cast<gid_t>(-1) : rights.gid;
    if (::fchown(to, uid, gid) != 0) {
      const int code = errno;
      fail(error, "chown", code);
      if (code == EPERM) error.kind = IoError::Kind::RightsNotKept;
      return false;
    }
  }
  if (from >= 0) copyOtherAttributes(from, to);
  // The list last, so that the file grants nothing more before it than the
  // private mode it was made with.
  if (rights.acl) {
    const std::string blob = encodeAcl(*rights.acl);
    if (::fsetxattr(to, kAccessAclName, blob.data(), blob.size(), 0) != 0)
      return fail(error, "set the access list", errno);
  } else {
    removeAccessAcl(to);
  }
  // After the list: its mask and the group bits of the mode are one, and the
  // mode agrees with the list it came with.
  if (::fchmod(to, static_cast<mode_t>(rights.mode & 07777)) != 0) return fail(error, "chmod", errno);
  return true;
}

bool makeWritersOnly(int fd, const FileRights& config, IoError& error) {
  // The configuration's group, where the creator may give it: then the
  // group's writers need no list of their own. Where it may not (not a
  // member of that group), the file keeps the group it was made with, which
  // only its status tells, and the list names the configuration's group.
  // Failing that, a group the list lets write, where the creator is in
  // one: the lock then names its owner's way in, which every saver can
  // tell from the two files' rights.
  // Only a group through which the lock's owner is seen to write the
  // configuration will do (lockFits judges the owner as a member of the
  // lock's group): a file made in a set-group-id directory already has
  // that directory's group, which its maker may keep without being in it.
  // This user's own group comes last: it lets in a writer that only the
  // others' bits let write.
  std::vector<gid_t> groups = {config.gid};
  if (config.acl) {
    for (const AclEntry& e : *config.acl) {
      if (e.tag == AclEntry::Group && (e.perm & 2) != 0) groups.push_back(e.id);
    }
  }
  groups.push_back(::getegid());
  const auto fitsWith = [&](gid_t g) {
    const WritersOnly writers = writersOnly(config, ::geteuid(), g);
    FileRights lock;
    lock.uid = ::geteuid();
    lock.gid = g;
    lock.mode = writers.acl ? (writers.mode & 0707) | 060 : writers.mode;
    lock.acl = writers.acl;
    return lockFits(config, lock, true);
  };
  gid_t group = static_cast<gid_t>(-1);
  for (const gid_t g : groups) {
    if (fitsWith(g) && ::fchown(fd, static_cast<uid_t>(-1), g) == 0) {
      group = g;
      break;
    }
  }
  if (group == static_cast<gid_t>(-1)) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(error, "lock", errno);
    group = st.st_gid;
  }
  const WritersOnly writers = writersOnly(config, ::geteuid(), group);
  if (writers.acl) {
    const std::string blob = encodeAcl(*writers.acl);
    if (::fsetxattr(fd, kAccessAclName, blob.data(), blob.size(), 0) == 0) return true;
  }
  // No list needed, or none possible here: the mode says what it can.
  removeAccessAcl(fd);
  return ::fchmod(fd, static_cast<mode_t>(writers.mode)) == 0 || fail(error, "lock", errno);
}

bool sharedDirectory(int directory, std::uint32_t group) {
  struct stat dir {};
  return ::fstat(directory, &dir) == 0 && (dir.st_mode & S_ISGID) != 0 && (dir.st_mode & S_ISVTX) == 0 &&
         (dir.st_mode & S_IWGRP) != 0 && dir.st_gid == group;
}

}  // namespace platform::posix
