// SPDX-License-Identifier: MIT
// A full list read (item 7) and written back unchanged leaves the file as
// it was, round after round. The only lines it adds are those item 7
// always writes when they are missing (the TCPIP section's two settings
// and count, the alias count); alias entries are numbered in the list's
// order, and one that repeats another exactly is kept once.
#include <gtest/gtest.h>

#include <string>

#include "config_fixture.h"
#include "records.h"

namespace {

using testing_support::ConfigTest;

constexpr const char* kTcpip = "[TCPIP-RSRCS]\nSynchronizeAllSocket=0\nSynchronizeAllVxi11=1\nNumOfResources=0\n";

struct FixedPointCase {
  const char* what;
  std::string file;
  std::string afterOneRound;  // empty: the file as it was
};

class FixedPoint : public ConfigTest {};

TEST_F(FixedPoint, AListWrittenBackAsItWasReadLeavesTheFile) {
  const std::string twoOfOneName =
      "[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=0\n"
      "Name1=GPIB0::1::INSTR\nEnabled1=0\nStatic1=1\n";
  const FixedPointCase cases[] = {
      {"two table entries of one name and one alias entry",
       twoOfOneName + kTcpip + "[ALIASES]\nNumAliases=1\nAlias0='dmm','GPIB0::1::INSTR'\n", ""},
      {"two aliases of one resource",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=0\n" + std::string(kTcpip) +
           "[ALIASES]\nNumAliases=2\nAlias0='dmm','GPIB0::1::INSTR'\nAlias1='meter','GPIB0::1::INSTR'\n",
       ""},
      {"an alias-only entry beside a table's",
       "[VXI-RSRC-ALIAS]\nNumOfResources=1\nName0=VXI0::1::INSTR\nEnabled0=1\nStatic0=1\n" + std::string(kTcpip) +
           "[ALIASES]\nNumAliases=2\nAlias0='crate','VXI0::1::INSTR'\nAlias1='frame','VXI0::MEMACC'\n",
       ""},
      {"alias entries in another order than the list's are numbered in its order",
       "[VXI-RSRC-ALIAS]\nNumOfResources=1\nName0=VXI0::1::INSTR\nEnabled0=1\nStatic0=1\n" + std::string(kTcpip) +
           "[ALIASES]\nNumAliases=2\nAlias0='frame','VXI0::MEMACC'\nAlias1='crate','VXI0::1::INSTR'\n",
       "[VXI-RSRC-ALIAS]\nNumOfResources=1\nName0=VXI0::1::INSTR\nEnabled0=1\nStatic0=1\n" + std::string(kTcpip) +
           "[ALIASES]\nNumAliases=2\nAlias0='crate','VXI0::1::INSTR'\nAlias1='frame','VXI0::MEMACC'\n"},
      {"comments, blanks and the file's own spelling",
       "; lab 3\n[gpib-rsrc-alias]\nnumofresources = 1\n\nNAME0 = GPIB0::4::INSTR\nenabled0=1\nstatic0=0\n; end\n" +
           std::string(kTcpip) + "[ALIASES]\nNumAliases=0\n",
       ""},
      {"no TCPIP section and no alias list: item 7 writes them",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=0\n",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=0\n\n" + std::string(kTcpip) +
           "\n[ALIASES]\nNumAliases=0\n"},
      {"an alias entry repeated exactly",
       twoOfOneName + kTcpip +
           "[ALIASES]\nNumAliases=2\nAlias0='dmm','GPIB0::1::INSTR'\nAlias1='dmm','GPIB0::1::INSTR'\n",
       twoOfOneName + kTcpip + "[ALIASES]\nNumAliases=1\nAlias0='dmm','GPIB0::1::INSTR'\n"},
  };
  for (const FixedPointCase& c : cases) {
    SCOPED_TRACE(c.what);
    writeConfig(c.file);
    const std::string expected = c.afterOneRound.empty() ? c.file : c.afterOneRound;
    for (int round = 1; round <= 4; ++round) {
      SCOPED_TRACE(round);
      CfgHandle* handle = open();
      const testing_support::ListResult list = testing_support::getList(handle, CFG_ITEM_RESOURCES);
      ASSERT_EQ(list.status, CFG_SUCCESS);
      // Serial records point at the library's blocks, which the write only
      // reads.
      ASSERT_EQ(testing_support::setList(handle, list.records), CFG_SUCCESS);
      ASSERT_EQ(cfgClose(handle), CFG_SUCCESS);
      ASSERT_EQ(configText(), expected);
    }
  }
}

}  // namespace
