// SPDX-License-Identifier: MIT
#include "platform/windows_security.h"

#include <cstring>

namespace platform {
namespace {

// INHERIT_ONLY_ACE is not among these, because writersOnly skips entries that carry it before it
// clears flags.
constexpr BYTE kInheritanceFlags =
    OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | INHERITED_ACE;

// One of these bits is enough, so a right to append alone counts as writing. The generic bits are
// tested too, as an entry's mask may hold them unmapped.
bool grantsWriting(ACCESS_MASK mask) {
  return (mask & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}

// A token of this user to check access with: the thread's where it
// impersonates someone, else a copy of the process's.
HANDLE checkingToken() {
  HANDLE token = nullptr;
  if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return token;
  HANDLE process = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &process)) return nullptr;
  // AccessCheck takes only an impersonation token, and a process's token is a primary one, hence
  // the duplicate. Whichever token is returned, the caller closes it.
  const BOOL copied = DuplicateToken(process, SecurityImpersonation, &token);
  CloseHandle(process);
  return copied ? token : nullptr;
}

}  // namespace

DWORD readSecurity(const std::wstring& path, SECURITY_INFORMATION what, SecurityDescriptor& descriptor) {
  DWORD needed = 256;
  for (int attempt = 0; attempt < 4; ++attempt) {
    descriptor.assign(needed, 0);
    // A failed call leaves the size it wants in `needed`, which the next attempt allocates; the
    // descriptor may grow in between, hence the loop. After success the vector can be longer than
    // the descriptor, with zeros behind it.
    if (GetFileSecurityW(path.c_str(), what, descriptor.data(), needed, &needed)) return ERROR_SUCCESS;
    const DWORD code = GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER) return code;
  }
  return ERROR_INSUFFICIENT_BUFFER;
}

bool grants(const SecurityDescriptor& descriptor, DWORD access) {
  HANDLE token = checkingToken();
  if (token == nullptr) return false;
  GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  // AccessCheck does not accept generic bits in the access asked for, so GENERIC_READ, for
  // example, becomes FILE_GENERIC_READ here first.
  MapGenericMask(&access, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  auto* sd = const_cast<unsigned char*>(descriptor.data());
  const BOOL checked = AccessCheck(sd, token, access, &mapping, &privileges, &privilegesSize, &granted, &allowed);
  CloseHandle(token);
  // `checked` says that the call worked, `allowed` what it decided; both are needed for a yes.
  return checked && allowed;
}

bool writersOnly(const SecurityDescriptor& file, SecurityDescriptor& lock) {
  auto* source = const_cast<unsigned char*>(file.data());
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (file.empty() || !GetSecurityDescriptorDacl(source, &present, &dacl, &defaulted)) return false;
  SECURITY_DESCRIPTOR absolute;
  if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION)) return false;
  // Without an access list the file lets everyone write it, and so its lock.
  std::vector<unsigned char> acl;
  // Left null, this becomes a null access list, which grants everyone everything. That differs
  // from a list with no entries, which grants nobody anything and is what results when no entry of
  // the file's list is kept.
  PACL kept = nullptr;
  if (present && dacl != nullptr) {
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) return false;
    // AclBytesInUse already covers the header and all entries of the source, so whatever subset is
    // kept fits.
    acl.assign(size.AclBytesInUse + sizeof(ACL), 0);
    kept = reinterpret_cast<PACL>(acl.data());
    if (!InitializeAcl(kept, static_cast<DWORD>(acl.size()), ACL_REVISION)) return false;
    // The entries stay in their order, so that those kept decide as they
    // did for the file; an entry that only passes rights on decides
    // nothing for the file itself.
    for (DWORD i = 0; i < size.AceCount; ++i) {
      void* entry = nullptr;
      if (!GetAce(dacl, i, &entry)) return false;
      const auto* header = static_cast<const ACE_HEADER*>(entry);
      if (header->AceFlags & INHERIT_ONLY_ACE) continue;
      const bool keep = header->AceType == ACCESS_DENIED_ACE_TYPE ||
                        (header->AceType == ACCESS_ALLOWED_ACE_TYPE &&
                         grantsWriting(static_cast<const ACCESS_ALLOWED_ACE*>(entry)->Mask));
      if (!keep) continue;
      // The entry is copied because its flags change and the file's descriptor must not. Flags of
      // 0x13 (inherited, and passed on to files and directories) become 0.
      std::vector<unsigned char> copy(header->AceSize);
      std::memcpy(copy.data(), entry, copy.size());
      reinterpret_cast<ACE_HEADER*>(copy.data())->AceFlags &= static_cast<BYTE>(~kInheritanceFlags);
      // MAXDWORD appends at the end, which is what preserves the order.
      if (!AddAce(kept, ACL_REVISION, MAXDWORD, copy.data(), static_cast<DWORD>(copy.size()))) return false;
    }
  }
  if (!SetSecurityDescriptorDacl(&absolute, TRUE, kept, FALSE) ||
      !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return false;
  }
  DWORD length = 0;
  // This first call has no buffer and is expected to fail; it only reports the length. `absolute`
  // merely points at `acl`, so `acl` has to live until the second call has copied it into `lock`.
  MakeSelfRelativeSD(&absolute, nullptr, &length);
  if (length == 0) return false;
  lock.assign(length, 0);
  return MakeSelfRelativeSD(&absolute, lock.data(), &length) != 0;
}

bool othersMayWrite(const SecurityDescriptor& descriptor) {
  auto* sd = const_cast<unsigned char*>(descriptor.data());
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  if (descriptor.empty() || !GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) ||
      !GetSecurityDescriptorOwner(sd, &owner, &defaulted)) {
    return false;
  }
  // A missing or null list grants everyone access. An empty one grants nobody, passes through the
  // loop without a match and gives false.
  if (!present || dacl == nullptr) return true;
  ACL_SIZE_INFORMATION size{};
  if (!GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) return false;
  for (DWORD i = 0; i < size.AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    // The SID starts at SidStart and runs on past the end of the struct, so it is used by address
    // and not copied out as a field.
    const PSID who = const_cast<DWORD*>(&allowed->SidStart);
    // The system and the administrators may make files beside it anyway.
    if (IsWellKnownSid(who, WinLocalSystemSid) || IsWellKnownSid(who, WinBuiltinAdministratorsSid)) continue;
    // Without an owner in the descriptor, any writer not skipped above counts as another. An entry
    // that lets the Users group append is therefore a yes, unless that group is the owner.
    if (grantsWriting(allowed->Mask) && (owner == nullptr || !EqualSid(who, owner))) return true;
  }
  return false;
}

DWORD copyAccessList(const SecurityDescriptor& descriptor, HANDLE file) {
  auto* sd = const_cast<unsigned char*>(descriptor.data());
  // Only the access list is applied; owner and group go through copyOwner, which needs a different
  // right on the handle.
  return SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, sd) ? ERROR_SUCCESS : GetLastError();
}

DWORD copyOwner(const SecurityDescriptor& descriptor, HANDLE file) {
  // Opened again for nothing but its owner: no sharing stands against that.
  HANDLE owner = ReOpenFile(file, WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (owner == INVALID_HANDLE_VALUE) return GetLastError();
  auto* sd = const_cast<unsigned char*>(descriptor.data());
  // The error is taken before CloseHandle, which could overwrite it. Only the reopened handle is
  // closed; `file` remains the caller's.
  const DWORD result = SetKernelObjectSecurity(owner, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, sd)
                           ? ERROR_SUCCESS
                           : GetLastError();
  CloseHandle(owner);
  return result;
}

}  // namespace platform
