# SPDX-License-Identifier: MIT
# 64-bit Windows.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
# Addresses anywhere in the 64-bit space for ASLR.
set(MINGW_LINK_FLAGS --high-entropy-va)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
