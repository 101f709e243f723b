// SPDX-License-Identifier: MIT
// Files' security descriptors on Windows: read, copied to another file,
// asked whether they let this user do something, and cut down to the
// writers of a file for its lock.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// A security descriptor in self-relative form.
using SecurityDescriptor = std::vector<unsigned char>;

// Reads the parts `what` of the descriptor of the file at `path`;
// ERROR_SUCCESS or Windows' error.
DWORD readSecurity(const std::wstring& path, SECURITY_INFORMATION what, SecurityDescriptor& descriptor);

// Whether `descriptor` (with owner, group and access list) grants this user
// `access` to the file: the thread's token where it has one, else the
// process's. False also when the system cannot tell.
bool grants(const SecurityDescriptor& descriptor, DWORD access);

// The descriptor for the lock of a file whose descriptor is `file`: an
// access list of the file's entries that deny anything and of those that
// grant writing, protected from what the directory passes on, so that
// exactly the file's writers may open the lock. False when `file` cannot
// be read as a descriptor.
bool writersOnly(const SecurityDescriptor& file, SecurityDescriptor& lock);

// Whether `descriptor` (with owner and access list) lets anyone but its
// owner, the system and the administrators write the file: an access list
// that grants writing to another, or none at all. Deny entries are not weighed: a yes only makes a save keep
// ready what a rewrite in place by another writer needs.
bool othersMayWrite(const SecurityDescriptor& descriptor);

// Gives the open file `file` the access list of `descriptor` through its
// handle (which must have WRITE_DAC); ERROR_SUCCESS or Windows' error.
DWORD copyAccessList(const SecurityDescriptor& descriptor, HANDLE file);

// Gives the open file `file` the owner and group of `descriptor`, where
// this user may; ERROR_SUCCESS or Windows' error (the file is as it was).
DWORD copyOwner(const SecurityDescriptor& descriptor, HANDLE file);

}  // namespace platform
