// SPDX-License-Identifier: MIT
// The rights of files on POSIX systems: what a file grants, what a new
// file in a directory would grant, and giving a file exactly those rights
// through its descriptor.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_acl.h"

namespace platform::posix {

// An extended attribute of the open file; none when it has none or the
// file system keeps none.
std::optional<std::string> attributeOf(int fd, const char* name);

// The owner, group, mode and access control list of the open file, whose
// status `st` the caller has just read.
void rightsOf(int fd, const struct stat& st, FileRights& rights);

// Whether the file system of the open file keeps access control lists.
bool keepsLists(int fd);

// Whether `directory` is shared by the group `group` as `iniconf share`
// sets it up: the group's, which it may write, with the set-group-id bit
// and without the sticky bit.
bool sharedDirectory(int directory, std::uint32_t group);

// What a file that this process makes with open(path, ..., 0666) in the
// directory gets: the directory's default list where it has one, else
// 0666 less the umask; owned by this user.
FileRights newFileRights(int directory);

// Gives the open file `to` the rights `rights`: its owner and group
// (Kind::RightsNotKept when this user cannot), the other extended
// attributes of `from` when given (best effort: a label this user may not
// set stays behind), then the access control list, or none, and the mode.
bool giveRights(int to, const FileRights& rights, int from, IoError& error);

// Makes the new, still private lock file `fd` grant read and write to the
// writers of `config` and nothing to anyone else. Where the file system
// keeps no access lists, writers that only a list could name stay out.
bool makeWritersOnly(int fd, const FileRights& config, IoError& error);

}  // namespace platform::posix
