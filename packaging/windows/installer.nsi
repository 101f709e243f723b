; SPDX-License-Identifier: MIT
; The Windows installer, built by scripts/package with makensis:
;   makensis -DVERSION=1.1.0 -DSTAGE32=<32-bit zip tree> -DSTAGE64=<64-bit
;            zip tree> -DDOCS=<manual pages as text> -DOUTFILE=<setup.exe>
;            installer.nsi
; It puts the library under Program Files: the common files (header,
; manual pages as text, C# declarations, LabVIEW note, licences) in
; iniconf\, each DLL with its import libraries and its tool in iniconf\win32
; and, on 64-bit Windows, iniconf\win64. HKLM\SOFTWARE\iniconf "Path" names
; the directory of the DLL in each registry view, so that a program finds
; the DLL of its own bitness there.
;
; The framework value VXIPNPPATH is written in both registry views when a
; view lacks it: the other view's value when that one has it, so that both
; DLLs use one file, else C:\vxipnp (the library's own default, on the
; system drive). The configuration's directory (VXIPNPPATH\winnt\Ambrel)
; is made and the machine's users (BUILTIN\Users) get the right to modify
; what is in it, so that a standard user can save. /S installs silently.
; The uninstaller removes what the installer put in and its registry key,
; and leaves the configuration, its directory and VXIPNPPATH as they are.
Unicode true
!include "LogicLib.nsh"
!include "x64.nsh"

!define REGKEY "SOFTWARE\iniconf"
!define UNINSTKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\iniconf"
!define VXIPNPKEY "SOFTWARE\VXIPNP_Alliance\VXIPNP\CurrentVersion"
!define USERS_SID "S-1-5-32-545"
; Modify: read, write, execute and delete.
!define MODIFY_RIGHTS 0x1301bf

Name "iniconf ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES\iniconf"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "iniconf"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Installs the configuration library of a VISA instrument I/O layer"
VIAddVersionKey "LegalCopyright" "MIT licence"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var Framework

Function .onInit
  ${If} ${RunningX64}
  ${AndIf} $INSTDIR == "$PROGRAMFILES\iniconf"
    StrCpy $INSTDIR "$PROGRAMFILES64\iniconf"
  ${EndIf}
FunctionEnd

; The framework directory the current registry view gives, expanded, in
; $0, and in $1 "yes" when the view has the value, "" when it has none.
Function ReadFramework
  StrCpy $1 "yes"
  ClearErrors
  ReadRegStr $0 HKLM "${VXIPNPKEY}" "VXIPNPPATH"
  IfErrors 0 +3
  StrCpy $1 ""
  Return
  ExpandEnvStrings $0 $0
FunctionEnd

; Lets BUILTIN\Users modify the directory on the stack and what it holds,
; keeping every entry its access list has.
Function GrantUsers
  Exch $R9
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  System::Call 'advapi32::ConvertStringSidToSidW(w "${USERS_SID}", *p .R1) i .R0'
  ${If} $R0 == 0
    DetailPrint "Could not make the SID of the machine's users"
    Goto done
  ${EndIf}
  ; SE_FILE_OBJECT 1, DACL_SECURITY_INFORMATION 4.
  System::Call 'advapi32::GetNamedSecurityInfoW(w R9, i 1, i 4, p 0, p 0, *p .R2, p 0, *p .R3) i .R0'
  ${If} $R0 != 0
    DetailPrint "Could not read the access list of $R9 (error $R0)"
    Goto sid
  ${EndIf}
  ; EXPLICIT_ACCESS_W: the rights, GRANT_ACCESS 1, inherited by files and
  ; directories 3; TRUSTEE_W: no multiple trustee, TRUSTEE_IS_SID 0,
  ; TRUSTEE_IS_WELL_KNOWN_GROUP 5, the SID.
  System::Call '*(i ${MODIFY_RIGHTS}, i 1, i 3, p 0, i 0, i 0, i 5, p R1) p .R4'
  System::Call 'advapi32::SetEntriesInAclW(i 1, p R4, p R2, *p .R5) i .R0'
  System::Free $R4
  ${If} $R0 != 0
    DetailPrint "Could not add the machine's users to the access list of $R9 (error $R0)"
    Goto descriptor
  ${EndIf}
  System::Call 'advapi32::SetNamedSecurityInfoW(w R9, i 1, i 4, p 0, p 0, p R5, p 0) i .R0'
  ${If} $R0 != 0
    DetailPrint "Could not set the access list of $R9 (error $R0)"
  ${Else}
    DetailPrint "The machine's users may modify $R9"
  ${EndIf}
  System::Call 'kernel32::LocalFree(p R5)'
descriptor:
  System::Call 'kernel32::LocalFree(p R3)'
sid:
  System::Call 'kernel32::LocalFree(p R1)'
done:
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
  Pop $R9
FunctionEnd

; In the current registry view: VXIPNPPATH when it is absent, and the
; configuration's directory, open to the machine's users.
Function SetUpFramework
  Call ReadFramework
  ${If} $1 == ""
    WriteRegStr HKLM "${VXIPNPKEY}" "VXIPNPPATH" "$Framework"
    DetailPrint "VXIPNPPATH set to $Framework"
    StrCpy $0 "$Framework"
  ${EndIf}
  ${If} $0 != ""
    ; One trailing separator is dropped, as the library does.
    StrCpy $2 $0 1 -1
    ${If} $2 == "\"
    ${OrIf} $2 == "/"
      StrCpy $0 $0 -1
    ${EndIf}
    CreateDirectory "$0\winnt\Ambrel"
    Push "$0\winnt\Ambrel"
    Call GrantUsers
  ${EndIf}
FunctionEnd

Section "iniconf"
  SetOutPath "$INSTDIR"
  File "${STAGE32}\LICENSE.txt"
  File "${STAGE32}\NOTICES.txt"
  File "${STAGE32}\Iniconf.cs"
  File "${STAGE32}\LabVIEW.txt"
  File "${DOCS}\iniconf.1.txt"
  File "${DOCS}\iniconf.3.txt"
  SetOutPath "$INSTDIR\include"
  File "${STAGE32}\iniconf.h"
  SetOutPath "$INSTDIR\win32"
  File "${STAGE32}\iniconf.dll"
  File "${STAGE32}\iniconf.exe"
  File "${STAGE32}\iniconf.def"
  File "${STAGE32}\iniconf.lib"
  File "${STAGE32}\libiniconf.dll.a"
  File "${STAGE32}\README.txt"
  ${If} ${RunningX64}
    SetOutPath "$INSTDIR\win64"
    File "${STAGE64}\iniconf.dll"
    File "${STAGE64}\iniconf.exe"
    File "${STAGE64}\iniconf.def"
    File "${STAGE64}\iniconf.lib"
    File "${STAGE64}\libiniconf.dll.a"
    File "${STAGE64}\README.txt"
  ${EndIf}

  ; One framework directory for both views: the value one of them has,
  ; else the library's default.
  SetRegView 32
  Call ReadFramework
  StrCpy $Framework $0
  ${If} ${RunningX64}
  ${AndIf} $Framework == ""
    SetRegView 64
    Call ReadFramework
    StrCpy $Framework $0
  ${EndIf}
  ${If} $Framework == ""
    ExpandEnvStrings $Framework "%SystemDrive%\vxipnp"
  ${EndIf}

  SetRegView 32
  WriteRegStr HKLM "${REGKEY}" "Path" "$INSTDIR\win32"
  WriteRegStr HKLM "${REGKEY}" "Version" "${VERSION}"
  Call SetUpFramework
  ${If} ${RunningX64}
    SetRegView 64
    WriteRegStr HKLM "${REGKEY}" "Path" "$INSTDIR\win64"
    WriteRegStr HKLM "${REGKEY}" "Version" "${VERSION}"
    Call SetUpFramework
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayName" "iniconf ${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTKEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; Only what the installer put in: the configuration stays.
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\NOTICES.txt"
  Delete "$INSTDIR\Iniconf.cs"
  Delete "$INSTDIR\LabVIEW.txt"
  Delete "$INSTDIR\iniconf.1.txt"
  Delete "$INSTDIR\iniconf.3.txt"
  Delete "$INSTDIR\include\iniconf.h"
  RMDir "$INSTDIR\include"
  !macro RemoveArch dir
    Delete "$INSTDIR\${dir}\iniconf.dll"
    Delete "$INSTDIR\${dir}\iniconf.exe"
    Delete "$INSTDIR\${dir}\iniconf.def"
    Delete "$INSTDIR\${dir}\iniconf.lib"
    Delete "$INSTDIR\${dir}\libiniconf.dll.a"
    Delete "$INSTDIR\${dir}\README.txt"
    RMDir "$INSTDIR\${dir}"
  !macroend
  !insertmacro RemoveArch win32
  !insertmacro RemoveArch win64
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  SetRegView 32
  DeleteRegKey HKLM "${REGKEY}"
  ${If} ${RunningX64}
    SetRegView 64
    DeleteRegKey HKLM "${REGKEY}"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTKEY}"
SectionEnd
