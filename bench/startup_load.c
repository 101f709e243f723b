/* SPDX-License-Identifier: MIT */
/* A program that loads the shared library and calls one cheap function of
 * it: beside startup_empty, what loading the library costs. */
#include "iniconf.h"

int main(void) { return cfgIsValidRsrcName("GPIB0::1::INSTR") == CFG_RSRC_GPIB ? 0 : 1; }
