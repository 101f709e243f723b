# SPDX-License-Identifier: MIT
# Cross-compiling for Windows, for the MinGW-w64 triple that the including
# toolchain file sets in MINGW_TRIPLE; programs run under Wine.
#
# Clang compiles for the MinGW target and lld links, so that the DLL and
# the programs come with PDB files, the debug information that Windows
# debuggers read (GCC writes only DWARF). The runtime is Debian's MinGW-w64
# one: its headers and C runtime, and GCC's runtime libraries of its POSIX
# thread model (libstdc++, whose std::mutex needs winpthreads, libgcc and
# libssp), taken from GCC's directory for the triple.
set(CMAKE_SYSTEM_NAME Windows)

file(GLOB MINGW_GCC_DIRS /usr/lib/gcc/${MINGW_TRIPLE}/*-posix)
list(SORT MINGW_GCC_DIRS COMPARE NATURAL)
list(POP_BACK MINGW_GCC_DIRS MINGW_GCC_DIR)
if(NOT MINGW_GCC_DIR)
  message(FATAL_ERROR "no GCC for ${MINGW_TRIPLE} with POSIX threads (g++-mingw-w64 packages)")
endif()

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${MINGW_TRIPLE})
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC's C++ headers, which clang does not find for this target by itself.
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${MINGW_GCC_DIR}/include/c++ ${MINGW_GCC_DIR}/include/c++/${MINGW_TRIPLE}
                                           ${MINGW_GCC_DIR}/include/c++/backward)

# Hardening, for everything built: the stack protector (GCC's libssp,
# linked in statically with the rest), ASLR (--dynamicbase) and DEP
# (--nxcompat); the 64-bit toolchain file adds high-entropy addresses in
# MINGW_LINK_FLAGS. Neither clang 14 nor lld 14 makes a control-flow guard
# for the MinGW target (-mguard=cf is newer). The PE header states the
# oldest Windows the imports allow, Vista (6.0): the library calls
# GetFileInformationByHandleEx, SetFileInformationByHandle and
# GetTickCount64, which are new in it. The test pe_header checks the flags,
# the versions and the stack protector.
set(CMAKE_C_FLAGS_INIT "-gcodeview -fstack-protector-strong")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -gcodeview -fstack-protector-strong")
string(JOIN "," MINGW_PE_FLAGS -Wl --dynamicbase --nxcompat --major-os-version=6 --minor-os-version=0
            --major-subsystem-version=6 --minor-subsystem-version=0 ${MINGW_LINK_FLAGS})
# The compiler's own runtime goes into every program and the DLL, so that
# they need nothing but the system's DLLs. -B makes the driver take GCC's
# crtbegin.o, which registers the DWARF unwind tables that 32-bit
# exceptions need, rather than MinGW-w64's, which does not.
set(MINGW_LINK "-fuse-ld=lld -static -B${MINGW_GCC_DIR} -L${MINGW_GCC_DIR} -Qunused-arguments ${MINGW_PE_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${MINGW_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${MINGW_LINK}")
# What GCC's own driver adds for this thread model and the stack protector.
set(CMAKE_CXX_STANDARD_LIBRARIES "-Wl,--start-group -lstdc++ -lpthread -lssp -Wl,--end-group")
set(CMAKE_C_STANDARD_LIBRARIES "-lssp")

# One 64-bit Wine prefix runs the programs of both.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
