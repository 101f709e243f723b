// SPDX-License-Identifier: MIT
#include "platform/posix_acl.h"

#include <algorithm>
#include <map>

namespace platform::posix {
namespace {

constexpr std::uint32_t kAclVersion = 2;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kEntrySize = 8;
constexpr std::uint16_t kReadWrite = 6;
constexpr std::uint16_t kWrite = 2;

// The list is stored little-endian whatever the machine.
std::uint32_t readLe(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

void writeLe(std::string& out, std::uint32_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

const AclEntry* findTag(const Acl& acl, std::uint16_t tag) {
  for (const AclEntry& e : acl) {
    if (e.tag == tag) return &e;
  }
  return nullptr;
}

}  // namespace

std::optional<Acl> parseAcl(std::string_view blob) {
  if (blob.size() < kHeaderSize || (blob.size() - kHeaderSize) % kEntrySize != 0) return std::nullopt;
  if (readLe(blob, 0, 4) != kAclVersion) return std::nullopt;
  Acl acl;
  for (std::size_t at = kHeaderSize; at < blob.size(); at += kEntrySize) {
    AclEntry entry;
    entry.tag = static_cast<std::uint16_t>(readLe(blob, at, 2));
    entry.perm = static_cast<std::uint16_t>(readLe(blob, at + 2, 2));
    entry.id = readLe(blob, at + 4, 4);
    acl.push_back(entry);
  }
  return acl;
}

std::string encodeAcl(Acl acl) {
  std::sort(acl.begin(), acl.end(),
            [](const AclEntry& a, const AclEntry& b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
  std::string out;
  writeLe(out, kAclVersion, 4);
  for (const AclEntry& e : acl) {
    writeLe(out, e.tag, 2);
    writeLe(out, e.perm, 2);
    writeLe(out, e.id, 4);
  }
  return out;
}

WritersOnly writersOnly(const FileRights& config, std::uint32_t creator, std::uint32_t group) {
  // The configuration's entries as the kernel checks them, the first that
  // matches deciding: its owner, its named users, its groups, the others.
  // Each becomes an entry of the lock: read and write where it may write
  // the configuration, nothing where it may not, so that a user whom the
  // configuration refuses by name is refused here too, and does not fall
  // through to a wider class that may write.
  std::map<std::uint32_t, bool> users;  // whether each may write
  std::map<std::uint32_t, bool> groups;
  bool others = (config.mode & 02) != 0;
  users[config.uid] = (config.mode & 0200) != 0;
  if (config.acl) {
    const AclEntry* mask = findTag(*config.acl, AclEntry::Mask);
    const std::uint16_t limit = mask != nullptr ? mask->perm : 7;
    for (const AclEntry& e : *config.acl) {
      const bool writes = (e.perm & limit & kWrite) != 0;
      if (e.tag == AclEntry::User) users[e.id] = writes;
      if (e.tag == AclEntry::Group) groups[e.id] = writes;
      if (e.tag == AclEntry::GroupObj) groups[config.gid] = writes;
      if (e.tag == AclEntry::Other) others = (e.perm & kWrite) != 0;
    }
  } else {
    groups[config.gid] = (config.mode & 020) != 0;
  }

  // The creator owns the lock and may write the configuration (the lock
  // checks that before it makes the file). Members of the lock's group get
  // what that group gets on the configuration, or, for a group that the
  // configuration does not name, what the others get.
  users.erase(creator);
  const auto own = groups.find(group);
  const bool groupWrites = own != groups.end() ? own->second : others;
  if (own != groups.end()) groups.erase(own);
  const auto bits = [](bool writes) { return static_cast<std::uint16_t>(writes ? kReadWrite : 0); };
  WritersOnly out;
  out.mode = (kReadWrite << 6) | (bits(groupWrites) << 3) | bits(others);
  if (users.empty() && groups.empty()) return out;

  Acl acl;
  acl.push_back({AclEntry::UserObj, kReadWrite, 0xFFFFFFFFu});
  for (const auto& [uid, writes] : users) acl.push_back({AclEntry::User, bits(writes), uid});
  acl.push_back({AclEntry::GroupObj, bits(groupWrites), 0xFFFFFFFFu});
  for (const auto& [gid, writes] : groups) acl.push_back({AclEntry::Group, bits(writes), gid});
  acl.push_back({AclEntry::Mask, kReadWrite, 0xFFFFFFFFu});
  acl.push_back({AclEntry::Other, bits(others), 0xFFFFFFFFu});
  out.acl = std::move(acl);
  return out;
}

namespace {

// Whether the user `uid`, whose group the lock's group `gid` is taken to
// be, may write `config`, by the entries the kernel checks first.
bool ownerWrites(const FileRights& config, std::uint32_t uid, std::uint32_t gid) {
  if (uid == 0) return true;
  if (uid == config.uid) return (config.mode & 0200) != 0;
  if (!config.acl) return gid == config.gid ? (config.mode & 020) != 0 : (config.mode & 02) != 0;
  const AclEntry* mask = findTag(*config.acl, AclEntry::Mask);
  const std::uint16_t limit = mask != nullptr ? mask->perm : 7;
  for (const AclEntry& e : *config.acl) {
    if (e.tag == AclEntry::User && e.id == uid) return (e.perm & limit & kWrite) != 0;
  }
  for (const AclEntry& e : *config.acl) {
    const bool named = (e.tag == AclEntry::GroupObj && gid == config.gid) || (e.tag == AclEntry::Group && e.id == gid);
    if (named) return (e.perm & limit & kWrite) != 0;
  }
  return (config.mode & 02) != 0;
}

}  // namespace

namespace {

bool madeAs(const FileRights& lock, const WritersOnly& want, bool listsKept) {
  const std::uint32_t mode = lock.mode & 07777;
  if (!want.acl) return !lock.acl && mode == want.mode;
  // Where the file system keeps no lists, the lock was made with the mode
  // alone.
  if (!lock.acl) return !listsKept && mode == want.mode;
  // With a list the mode's group bits are its mask, which is read and
  // write.
  return encodeAcl(*lock.acl) == encodeAcl(*want.acl) && mode == ((want.mode & 0707) | (kReadWrite << 3));
}

}  // namespace

bool lockFits(const FileRights& config, const FileRights& lock, bool listsKept, bool sharedDirectory) {
  if (!ownerWrites(config, lock.uid, lock.gid)) return false;
  if (madeAs(lock, writersOnly(config, lock.uid, lock.gid), listsKept)) return true;
  // A lock of the configuration's group, which may do what the owner may,
  // made while the lock's owner owned the configuration: in a directory
  // shared by the group each member's save makes the file that member's,
  // and a lock judged by the owner's name would stop fitting at every such
  // save, to be replaced while another saver holds it. The new owner, a
  // member, is let in by the group.
  const auto groupOf = [](std::uint32_t mode) { return (mode >> 3) & 06; };
  if (!sharedDirectory || lock.gid != config.gid || groupOf(config.mode) != ((config.mode >> 6) & 06)) return false;
  FileRights earlier = config;
  earlier.uid = lock.uid;
  return madeAs(lock, writersOnly(earlier, lock.uid, lock.gid), listsKept);
}

Acl inheritedAcl(const Acl& directoryDefault, std::uint32_t createMode) {
  Acl acl = directoryDefault;
  const bool hasMask = findTag(acl, AclEntry::Mask) != nullptr;
  for (AclEntry& e : acl) {
    if (e.tag == AclEntry::UserObj) e.perm &= static_cast<std::uint16_t>((createMode >> 6) & 7);
    if (e.tag == AclEntry::Other) e.perm &= static_cast<std::uint16_t>(createMode & 7);
    if (e.tag == (hasMask ? AclEntry::Mask : AclEntry::GroupObj))
      e.perm &= static_cast<std::uint16_t>((createMode >> 3) & 7);
  }
  return acl;
}

}  // namespace platform::posix
