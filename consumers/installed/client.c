/* SPDX-License-Identifier: MIT */
/* A program on a machine where the installer ran. It finds the DLL of its
 * own bitness where the installer's key in its registry view says, loads
 * it, saves a setting and a resource into the configuration, reads them
 * back and releases the list; and it checks that the machine's users may
 * modify the configuration's directory, where the system keeps such an
 * entry (Wine keeps none for BUILTIN\Users, and the check is skipped
 * there). Its exit code is the number of checks that failed. */
#include <windows.h>
/* After windows.h, which they need. */
#include <aclapi.h>
#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "iniconf.h"

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    printf("installed client: FAILED: %s\n", what);
    ++failures;
  }
}

/* A REG_SZ value of HKLM in the program's own registry view. */
static int readValue(const wchar_t *key, const wchar_t *name, wchar_t *out, DWORD size) {
  return RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, NULL, out, &size) == ERROR_SUCCESS;
}

/* Whether the access list of `path` lets BUILTIN\Users create, write and
 * delete files in it, for itself and what it will hold. */
static int usersMayModify(const wchar_t *path) {
  PACL dacl = NULL;
  PSECURITY_DESCRIPTOR descriptor = NULL;
  PSID users = NULL;
  const DWORD wanted = FILE_ADD_FILE | FILE_WRITE_DATA | DELETE;
  int found = 0;
  WORD i;
  if (!ConvertStringSidToSidW(L"S-1-5-32-545", &users)) return 0;
  if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, &dacl, NULL, &descriptor) ==
          ERROR_SUCCESS &&
      dacl != NULL) {
    for (i = 0; i < dacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE *ace = NULL;
      if (!GetAce(dacl, i, (void **)&ace) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      if (EqualSid((PSID)&ace->SidStart, users) && (ace->Mask & wanted) == wanted &&
          (ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
              (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) {
        found = 1;
      }
    }
  }
  LocalFree(descriptor);
  LocalFree(users);
  return found;
}

/* Gives BUILTIN\Users the installer's rights on `path`, as the installer
 * does, keeping the other entries. */
static int grantUsers(const wchar_t *path) {
  PACL old = NULL, merged = NULL;
  PSECURITY_DESCRIPTOR descriptor = NULL;
  PSID users = NULL;
  EXPLICIT_ACCESS_W access;
  int ok = 0;
  if (!ConvertStringSidToSidW(L"S-1-5-32-545", &users)) return 0;
  if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, &old, NULL, &descriptor) ==
      ERROR_SUCCESS) {
    memset(&access, 0, sizeof access);
    access.grfAccessPermissions = 0x1301bf;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = (LPWSTR)users;
    ok = SetEntriesInAclW(1, &access, old, &merged) == ERROR_SUCCESS &&
         SetNamedSecurityInfoW((LPWSTR)path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, merged, NULL) ==
             ERROR_SUCCESS;
  }
  LocalFree(merged);
  LocalFree(descriptor);
  LocalFree(users);
  return ok;
}

/* Whether the system keeps an entry for BUILTIN\Users in a directory's
 * access list, tried on a scratch directory. */
static int keepsUsersEntries(void) {
  wchar_t probe[MAX_PATH + 32];
  int kept;
  DWORD length = GetTempPathW(MAX_PATH, probe);
  if (length == 0 || length > MAX_PATH) return 0;
  wcscat(probe, L"iniconf-rights-probe");
  CreateDirectoryW(probe, NULL);
  kept = grantUsers(probe) && usersMayModify(probe);
  RemoveDirectoryW(probe);
  return kept;
}

int main(int argc, char **argv) {
  wchar_t dir[MAX_PATH], dll[MAX_PATH + 16], framework[MAX_PATH], config[MAX_PATH + 32];
  HMODULE library;
  CfgOpenIniProc openIni;
  CfgCloseProc close;
  CfgSetConfigItemProc set;
  CfgGetConfigItemProc get;
  CfgFreeRsrcListProc freeList;
  CfgHandle *handle = NULL;
  CfgRsrcRecord meter;
  CfgRsrcList list;
  uint32_t value = 0;
  const uint32_t poll = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 10) : 250;

  if (!readValue(L"SOFTWARE\\iniconf", L"Path", dir, sizeof dir)) {
    check(0, "the installer's key names the DLL's directory");
    return failures;
  }
  swprintf(dll, sizeof dll / sizeof dll[0], L"%ls\\iniconf.dll", dir);
  library = LoadLibraryW(dll);
  if (library == NULL) {
    check(0, "the DLL loads from the installer's directory");
    return failures;
  }
  openIni = (CfgOpenIniProc)(void (*)(void))GetProcAddress(library, "cfgOpenIni");
  close = (CfgCloseProc)(void (*)(void))GetProcAddress(library, "cfgClose");
  set = (CfgSetConfigItemProc)(void (*)(void))GetProcAddress(library, "cfgSetConfigItem");
  get = (CfgGetConfigItemProc)(void (*)(void))GetProcAddress(library, "cfgGetConfigItem");
  freeList = (CfgFreeRsrcListProc)(void (*)(void))GetProcAddress(library, "cfgFreeRsrcList");
  if (!openIni || !close || !set || !get || !freeList) {
    check(0, "the DLL has the seven functions");
    return failures;
  }

  check(openIni(0, &handle) == CFG_SUCCESS, "opens the configuration");
  check(set(handle, CFG_ITEM_SRQ_POLL_TIME, poll) == CFG_SUCCESS, "sets the poll time");
  memset(&meter, 0, sizeof meter);
  strcpy(meter.name, "GPIB0::5::INSTR");
  strcpy(meter.alias, sizeof(void *) == 8 ? "meter64" : "meter32");
  meter.enabled = 1;
  check(set(handle, CFG_ITEM_ADD_RESOURCE, &meter) == CFG_SUCCESS, "adds a resource");
  check(close(handle) == CFG_SUCCESS, "saves");
  check(openIni(0, &handle) == CFG_SUCCESS, "opens again");
  check(get(handle, CFG_ITEM_SRQ_POLL_TIME, &value) == CFG_SUCCESS && value == poll, "reads the poll time back");
  check(get(handle, CFG_ITEM_GPIB_RESOURCES, &list) == CFG_SUCCESS && list.count >= 1, "reads the list");
  check(freeList(&list) == CFG_SUCCESS && list.records == NULL, "releases the list");
  check(close(handle) == CFG_SUCCESS, "closes");
  FreeLibrary(library);

  if (readValue(L"SOFTWARE\\VXIPNP_Alliance\\VXIPNP\\CurrentVersion", L"VXIPNPPATH", framework, sizeof framework)) {
    swprintf(config, sizeof config / sizeof config[0], L"%ls\\winnt\\Ambrel", framework);
    if (keepsUsersEntries()) {
      check(usersMayModify(config), "the machine's users may modify the configuration's directory");
    } else {
      printf("installed client: this system keeps no access entry for BUILTIN\\Users: not checked\n");
    }
  } else {
    check(0, "the installer set VXIPNPPATH in this view");
  }
  if (failures == 0) printf("installed client (%d-bit): all as installed\n", (int)(8 * sizeof(void *)));
  return failures;
}
