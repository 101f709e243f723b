# SPDX-License-Identifier: MIT
# Cross-compiling for Windows with MinGW-w64 (its POSIX thread model, which
# the C++ library's std::mutex needs), for the triple that the including
# toolchain file sets in MINGW_TRIPLE; programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime goes into every program and the DLL, so that
# they need nothing but the system's DLLs.
#
# Hardening, for everything built: the stack protector (GCC's libssp,
# linked in statically with the rest), ASLR (--dynamicbase) and DEP
# (--nxcompat); the 64-bit toolchain file adds high-entropy addresses in
# MINGW_LINK_FLAGS. MinGW's GCC 12 has no control-flow guard
# (-mguard=cf). The PE header states the oldest Windows the imports allow,
# Vista (6.0): the library calls GetFileInformationByHandleEx,
# SetFileInformationByHandle and GetTickCount64, which are new in it. The
# test pe_header checks the flags, the versions and the stack protector.
set(CMAKE_C_FLAGS_INIT "-fstack-protector-strong")
set(CMAKE_CXX_FLAGS_INIT "-fstack-protector-strong")
string(JOIN "," MINGW_PE_FLAGS -Wl --dynamicbase --nxcompat --major-os-version=6 --minor-os-version=0
            --major-subsystem-version=6 --minor-subsystem-version=0 ${MINGW_LINK_FLAGS})
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -fstack-protector-strong ${MINGW_PE_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -fstack-protector-strong ${MINGW_PE_FLAGS}")

# One 64-bit Wine prefix runs the programs of both.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
