// SPDX-License-Identifier: MIT
// The rights of the journal of the saves in place on POSIX systems: every
// user, group and class gets on it what it gets on the configuration (read,
// read and write, or nothing), whoever made it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/platform.h"
#include "platform/posix_acl.h"

namespace platform::posix {

// What a file gets that `creator` makes with group `group` to grant each
// user, group and class that `config` names exactly its read and write on
// `config`: the configuration's owner by name where the creator is
// another, its group by name where the file's group is another; the
// creator, who writes the configuration, read and write.
struct SameAccess {
  std::uint32_t mode = 0;
  std::optional<Acl> acl;
};
SameAccess sameAccess(const FileRights& config, std::uint32_t creator, std::uint32_t group);

// Whether the open journal `fd`, whose status is `st`, lets anyone but its
// owner write it whom sameAccess would not: a user or group the list or
// the mode grants write that may not write the configuration (a writer
// whose access was taken away since the journal got its rights).
bool writesBeyond(int fd, const struct stat& st, const FileRights& config);

// Gives the open journal `fd` the access of the configuration whose
// rights are `config`: its group where this user may give it, then the
// list, or the mode alone where the file system keeps no lists.
bool giveJournalRights(int fd, const FileRights& config, IoError& error);

}  // namespace platform::posix
