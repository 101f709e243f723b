// SPDX-License-Identifier: MIT
// Writing resources: add one (item 9) and replace all (item 7).
#include <gtest/gtest.h>

#include <cstring>

#include "config_fixture.h"
#include "records.h"
#include "text_edits.h"

namespace {

using testing_support::ConfigTest;
using testing_support::edited;
using testing_support::nativeText;
using testing_support::record;
using testing_support::serial;
using testing_support::setList;

constexpr const char* kExisting =
    "[GPIB-CONFIG]\nSRQPollTime=250\n"
    "[ALIASES]\nNumAliases=1\nAlias0='old','GPIB0::9::INSTR'\n"
    "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::9::INSTR\nEnabled0=1\nStatic0=0\n"
    "[VXI-MEMACC-RSRC-ALIAS]\nNumOfResources=0\n"
    "[GPIB-VXI-MEMACC-RSRC-ALIAS]\nNumOfResources=0\n"
    "[TCPIP-RSRCS]\nSynchronizeAllSocket=5\nSynchronizeAllVxi11=6\nNumOfResources=0\n";

class Writer : public ConfigTest {
 protected:
  // Opens the file, makes one set, closes; returns the set's result.
  template <class Set>
  std::int32_t withHandle(Set set) {
    CfgHandle* handle = open();
    const std::int32_t result = set(handle);
    EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
    return result;
  }
  std::int32_t add(const CfgRsrcRecord& r) {
    return withHandle([&](CfgHandle* h) { return cfgSetConfigItem(h, CFG_ITEM_ADD_RESOURCE, &r); });
  }
  std::int32_t replace(const std::vector<CfgRsrcRecord>& records) {
    return withHandle([&](CfgHandle* h) { return setList(h, records); });
  }
};

TEST_F(Writer, AddAppendsToTheTableOfItsInterfaceAndItsAliasToTheList) {
  writeConfig(kExisting);
  EXPECT_EQ(add(record("GPIB0::1::INSTR", "dmm", 1, 1)), CFG_SUCCESS);
  EXPECT_EQ(
      configText(),
      edited(kExisting, {{"NumAliases=1\n", "NumAliases=2\n"},
                         {"'old','GPIB0::9::INSTR'\n", "'old','GPIB0::9::INSTR'\nAlias1='dmm','GPIB0::1::INSTR'\n"},
                         {"NumOfResources=1\n", "NumOfResources=2\n"},
                         {"Static0=0\n", "Static0=0\nName1=GPIB0::1::INSTR\nEnabled1=1\nStatic1=1\n"}}));
}

TEST_F(Writer, AddWritesTheKeysOfEachInterface) {
  writeConfig("");
  CfgAsrlAttrs attrs = serial("COM1", 9600, 8, 2, 10, 1);
  CfgRsrcRecord asrl = record("ASRL1::INSTR", "", 1, 1);
  asrl.ifaceData.asrlAttrs = &attrs;
  CfgRsrcRecord gpibVxi = record("GPIB-VXI0::24::INSTR", "", 0, 1);
  gpibVxi.ifaceData.address = 77;
  CfgRsrcRecord tcpip = record("TCPIP0::10.0.0.5::inst0::INSTR", "", 1, 1);
  for (const CfgRsrcRecord& r : {asrl, gpibVxi, tcpip, record("VXI0::2::INSTR", "", 0, 0)}) {
    EXPECT_EQ(add(r), CFG_SUCCESS) << r.name;
  }
  // Each table new, its count after its first entry; no "Static" key for
  // TCPIP entries; no alias, no alias list.
  EXPECT_EQ(configText(),
            nativeText("[ASRL-RSRC-ALIAS]\n"
                       "Name0=ASRL1::INSTR\nEnabled0=1\nStatic0=1\nSystemName0=COM1\nBaudRate0=9600\n"
                       "DataBits0=8\nParity0=2\nStopBits0=10\nFlowCtrl0=1\nNumOfResources=1\n"
                       "\n[GPIB-VXI-RSRC-ALIAS]\n"
                       "Name0=GPIB-VXI0::24::INSTR\nEnabled0=0\nStatic0=1\nAddress0=77\nNumOfResources=1\n"
                       "\n[TCPIP-RSRCS]\n"
                       "Name0=TCPIP0::10.0.0.5::inst0::INSTR\nEnabled0=1\nNumOfResources=1\n"
                       "\n[VXI-RSRC-ALIAS]\n"
                       "Name0=VXI0::2::INSTR\nEnabled0=0\nStatic0=0\nNumOfResources=1\n"));
}

TEST_F(Writer, AddsOnOneHandleIntoNewTablesWriteEachCountOnce) {
  writeConfig("");
  CfgAsrlAttrs attrs = serial("COM1", 9600);
  CfgRsrcRecord asrl = record("ASRL1::INSTR");
  asrl.ifaceData.asrlAttrs = &attrs;
  const CfgRsrcRecord records[] = {record("GPIB0::1::INSTR", "dmm"), record("GPIB0::2::INSTR", "psu"), asrl, asrl};
  EXPECT_EQ(withHandle([&](CfgHandle* h) {
              for (const CfgRsrcRecord& r : records) EXPECT_EQ(cfgSetConfigItem(h, CFG_ITEM_ADD_RESOURCE, &r), 0);
              return CFG_SUCCESS;
            }),
            CFG_SUCCESS);
  // Each count where the first add put it; the later adds only change it.
  EXPECT_EQ(configText(),
            nativeText("[ALIASES]\nAlias0='dmm','GPIB0::1::INSTR'\nNumAliases=2\n"
                       "Alias1='psu','GPIB0::2::INSTR'\n"
                       "\n[GPIB-RSRC-ALIAS]\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=0\nNumOfResources=2\n"
                       "Name1=GPIB0::2::INSTR\nEnabled1=1\nStatic1=0\n"
                       "\n[ASRL-RSRC-ALIAS]\nName0=ASRL1::INSTR\nEnabled0=1\nStatic0=0\nSystemName0=COM1\n"
                       "BaudRate0=9600\nDataBits0=8\nParity0=0\nStopBits0=10\nFlowCtrl0=0\nNumOfResources=2\n"
                       "Name1=ASRL1::INSTR\nEnabled1=1\nStatic1=0\nSystemName1=COM1\n"
                       "BaudRate1=9600\nDataBits1=8\nParity1=0\nStopBits1=10\nFlowCtrl1=0\n"));
}

TEST_F(Writer, AddOfANameWithoutATableWritesOnlyItsAlias) {
  for (const char* name : {"not a name", "VXI0::MEMACC", "GPIB-VXI1::MEMACC", "PXI0::3::INSTR"}) {
    writeConfig("[GPIB-CONFIG]\nSRQPollTime=250\n");
    EXPECT_EQ(add(record(name, "a")), CFG_SUCCESS) << name;
    EXPECT_EQ(configText(),
              "[GPIB-CONFIG]\nSRQPollTime=250\n\n[ALIASES]\nAlias0='a','" + std::string(name) + "'\nNumAliases=1\n");
  }
}

TEST_F(Writer, AddIntoASectionWithoutACountStartsAtEntryZero) {
  // Entry 0 is replaced where it stands, its keys spelt as the file spells
  // them, however they are found: beside the key found last, through the
  // index of a section whose lines are full, or through the index that
  // would have taken a new key.
  const struct {
    const char* file;
    const char* expected;
  } cases[] = {
      {"[GPIB-RSRC-ALIAS]\nName0=GPIB0::3::INSTR\nEnabled0=0\nStatic0=1\n",
       "[GPIB-RSRC-ALIAS]\nName0=GPIB0::4::INSTR\nEnabled0=1\nStatic0=0\nNumOfResources=1\n"},
      {"[GPIB-RSRC-ALIAS]\nNAME0=GPIB0::3::INSTR\nENABLED0=0\nSTATIC0=1\n",
       "[GPIB-RSRC-ALIAS]\nNAME0=GPIB0::4::INSTR\nENABLED0=1\nSTATIC0=0\nNumOfResources=1\n"},
      {"[GPIB-RSRC-ALIAS]\nSTATIC0=1\nENABLED0=0\nNAME0=GPIB0::3::INSTR\n",
       "[GPIB-RSRC-ALIAS]\nSTATIC0=0\nENABLED0=1\nNAME0=GPIB0::4::INSTR\nNumOfResources=1\n"},
      {"[GPIB-RSRC-ALIAS]\nSTATIC0=1\nENABLED0=0\nNAME0=GPIB0::3::INSTR\n; end\n",
       "[GPIB-RSRC-ALIAS]\nSTATIC0=0\nENABLED0=1\nNAME0=GPIB0::4::INSTR\nNumOfResources=1\n; end\n"},
      {"[GPIB-RSRC-ALIAS]\nStatic0 = 0\nName0 = GPIB0::3::INSTR\nEnabled0 = 1\n\n",
       "[GPIB-RSRC-ALIAS]\nStatic0 = 0\nName0=GPIB0::4::INSTR\nEnabled0 = 1\nNumOfResources=1\n\n"},
  };
  for (const auto& c : cases) {
    writeConfig(c.file);
    EXPECT_EQ(add(record("GPIB0::4::INSTR")), CFG_SUCCESS);
    EXPECT_EQ(configText(), c.expected) << c.file;
  }
}

TEST_F(Writer, AddOfATcpipResourceLeavesTheTcpipSettings) {
  writeConfig(kExisting);
  EXPECT_EQ(add(record("TCPIP::myhost::INSTR")), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            edited(kExisting, {{"SynchronizeAllVxi11=6\nNumOfResources=0\n",
                                "SynchronizeAllVxi11=6\nNumOfResources=1\nName0=TCPIP::myhost::INSTR\nEnabled0=1\n"}}));
}

TEST_F(Writer, ReplaceWritesExactlyTheListKeepingTheTcpipSettings) {
  writeConfig(kExisting);
  CfgAsrlAttrs attrs = serial("COM2", 19200);
  CfgRsrcRecord asrl = record("ASRL2::INSTR", "line");
  asrl.ifaceData.asrlAttrs = &attrs;
  EXPECT_EQ(replace({record("GPIB0::1::INSTR", "dmm"), asrl, record("GPIB0::2::INSTR", "psu")}), CFG_SUCCESS);
  // Sections keep their places, a new one goes at the end, the memory-access
  // ones go; within a section the keys already there keep theirs, and new
  // ones follow them.
  const std::string replaced =
      "[GPIB-CONFIG]\nSRQPollTime=250\n"
      "[ALIASES]\nNumAliases=3\nAlias0='dmm','GPIB0::1::INSTR'\nAlias1='line','ASRL2::INSTR'\n"
      "Alias2='psu','GPIB0::2::INSTR'\n"
      "[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=0\n"
      "Name1=GPIB0::2::INSTR\nEnabled1=1\nStatic1=0\n"
      "[TCPIP-RSRCS]\nSynchronizeAllSocket=5\nSynchronizeAllVxi11=6\nNumOfResources=0\n"
      "\n[ASRL-RSRC-ALIAS]\nName0=ASRL2::INSTR\nEnabled0=1\nStatic0=0\nSystemName0=COM2\nBaudRate0=19200\n"
      "DataBits0=8\nParity0=0\nStopBits0=10\nFlowCtrl0=0\nNumOfResources=1\n";
  EXPECT_EQ(configText(), replaced);

  asrl.alias[0] = '\0';  // a record without alias takes no alias number
  EXPECT_EQ(replace({record("GPIB0::1::INSTR", "dmm"), asrl, record("GPIB0::2::INSTR", "psu")}), CFG_SUCCESS);
  EXPECT_EQ(configText(), edited(replaced, {{"NumAliases=3\n", "NumAliases=2\n"},
                                            {"Alias1='line','ASRL2::INSTR'\nAlias2='psu'", "Alias1='psu'"}}));
}

TEST_F(Writer, ReplaceWithNothingLeavesTheEmptyTablesAndTheDefaultSettings) {
  writeConfig("[GPIB-CONFIG]\nSRQPollTime=250\n[VXI-RSRC-ALIAS]\nNumOfResources=1\nName0=VXI0::1::INSTR\n");
  EXPECT_EQ(replace({}), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            "[GPIB-CONFIG]\nSRQPollTime=250\n"
            "\n[TCPIP-RSRCS]\nSynchronizeAllSocket=0\nSynchronizeAllVxi11=1\nNumOfResources=0\n"
            "\n[ALIASES]\nNumAliases=0\n");
}

TEST_F(Writer, ReplaceWritesOnlyTheAliasOfAliasOnlyAndMemoryAccessRecords) {
  writeConfig(kExisting);
  CfgRsrcRecord aliasOnly = record("GPIB0::5::INSTR", "ghost");
  aliasOnly.aliasOnly = 1;
  CfgRsrcRecord serialAliasOnly = record("ASRL3::INSTR", "port");  // no block: fine, nothing to write
  serialAliasOnly.aliasOnly = 1;
  EXPECT_EQ(replace({aliasOnly, serialAliasOnly, record("VXI0::MEMACC", "mem")}), CFG_SUCCESS);
  // The GPIB table, left without entries, goes; so do the memory-access ones.
  EXPECT_EQ(configText(),
            "[GPIB-CONFIG]\nSRQPollTime=250\n"
            "[ALIASES]\nNumAliases=3\nAlias0='ghost','GPIB0::5::INSTR'\nAlias1='port','ASRL3::INSTR'\n"
            "Alias2='mem','VXI0::MEMACC'\n"
            "[TCPIP-RSRCS]\nSynchronizeAllSocket=5\nSynchronizeAllVxi11=6\nNumOfResources=0\n");
}

// A file a person keeps: comments in the tables, its own order of sections.
constexpr const char* kHandKept =
    "; the lab's bench 3\n"
    "[TCPIP-RSRCS]\n"
    "; the scope on the bench\n"
    "NumOfResources=1\n"
    "Name0=TCPIP0::10.0.0.5::inst0::INSTR\n"
    "Enabled0=1\n"
    "SynchronizeAllSocket=0\n"
    "SynchronizeAllVxi11=1\n"
    "\n"
    "[GPIB-RSRC-ALIAS]\n"
    "NumOfResources=2\n"
    "; the meter, borrowed from bench 2\n"
    "Name0=GPIB0::1::INSTR\n"
    "Enabled0=1\n"
    "Static0=1\n"
    "Name1=GPIB0::2::INSTR\n"
    "Enabled1=1\n"
    "Static1=0\n"
    "; end of the GPIB table\n"
    "\n"
    "[ALIASES]\n"
    "NumAliases=2\n"
    "Alias0='dmm','GPIB0::1::INSTR'\n"
    "Alias1='scope','TCPIP0::10.0.0.5::inst0::INSTR'\n";

TEST_F(Writer, AFullReplacementKeepsTheUsersFile) {
  // The same list back: not a byte changes.
  writeConfig(kHandKept);
  const auto roundTrip = [&](auto edit) {
    return withHandle([&](CfgHandle* h) {
      auto list = testing_support::getList(h, CFG_ITEM_RESOURCES).records;
      edit(list);
      return setList(h, list);
    });
  };
  EXPECT_EQ(roundTrip([](std::vector<CfgRsrcRecord>&) {}), CFG_SUCCESS);
  EXPECT_EQ(configText(), kHandKept);

  // One renamed alias: one line.
  EXPECT_EQ(roundTrip([](std::vector<CfgRsrcRecord>& list) { std::strcpy(list[0].alias, "meter"); }), CFG_SUCCESS);
  const std::string expected = edited(kHandKept, {{"'dmm'", "'meter'"}});
  EXPECT_EQ(configText(), expected);

  // A resource removed: its keys go, the comments and the other lines stay.
  EXPECT_EQ(roundTrip([](std::vector<CfgRsrcRecord>& list) { list.erase(list.begin() + 1); }), CFG_SUCCESS);
  EXPECT_EQ(configText(), edited(expected, {{"NumOfResources=2", "NumOfResources=1"},
                                            {"Name1=GPIB0::2::INSTR\nEnabled1=1\nStatic1=0\n", ""}}));

  // A new table goes at the end; a table that gets no entry goes, all but
  // the TCPIP one, which keeps its settings; a comment goes with its table.
  CfgRsrcRecord vxi = record("VXI0::3::INSTR", "", 1, 1);
  EXPECT_EQ(replace({vxi}), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            "; the lab's bench 3\n"
            "[TCPIP-RSRCS]\n"
            "; the scope on the bench\n"
            "NumOfResources=0\n"
            "SynchronizeAllSocket=0\n"
            "SynchronizeAllVxi11=1\n"
            "\n"
            "[ALIASES]\n"
            "NumAliases=0\n"
            "\n"
            "[VXI-RSRC-ALIAS]\n"
            "Name0=VXI0::3::INSTR\n"
            "Enabled0=1\n"
            "Static0=1\n"
            "NumOfResources=1\n");
}

TEST_F(Writer, AListWrittenBackIsComparedWithTheFileLineByLine) {
  // A file as the library writes it, then changed by hand in `edit`; the
  // same list written back gives `expected` in place of what edit wrote.
  CfgRsrcRecord gpib = record("GPIB0::1::INSTR", "dmm", 1, 1);
  CfgRsrcRecord tcpip = record("TCPIP0::10.0.0.5::inst0::INSTR", "scope", 1, 1);
  ASSERT_EQ(replace({gpib, tcpip}), CFG_SUCCESS);
  const std::string written = configText();
  const struct {
    const char* what;
    std::string from;  // a line of the written file
    std::string to;    // what the hand made of it
    std::string back;  // what writing the list back makes of that
  } cases[] = {
      {"an unknown key after the last entry goes", "Static0=1\n", "Static0=1\nUserKey=1\n", "Static0=1\n"},
      {"a comment after it stays", "Static0=1\n", "Static0=1\n; mine\n", "Static0=1\n; mine\n"},
      {"a changed value is changed back", "Enabled0=1\nStatic0=1\n", "Enabled0=0\nStatic0=1\n",
       "Enabled0=1\nStatic0=1\n"},
      {"a key spelt otherwise keeps its spelling", "Alias1=", "ALIAS1=", "ALIAS1="},
      {"also when its value changes", "Enabled0=1\nStatic0=1\n", "ENABLED0=0\nStatic0=1\n", "ENABLED0=1\nStatic0=1\n"},
      {"an unchanged value keeps its spacing", "NumAliases=2\n", "NumAliases = 2\n", "NumAliases = 2\n"},
      {"a changed value is written anew, spacing and all", "Enabled0=1\nStatic0=1\n", "Enabled0 =0\nStatic0=1\n",
       "Enabled0=1\nStatic0=1\n"},
      {"a second entry of a key stays", "Static0=1\n", "Static0=1\nName0=GPIB0::9::INSTR\n",
       "Static0=1\nName0=GPIB0::9::INSTR\n"},
      {"also when it is spelt otherwise", "Static0=1\n", "Static0=1\nNAME0=GPIB0::9::INSTR\n",
       "Static0=1\nNAME0=GPIB0::9::INSTR\n"},
  };
  for (const auto& c : cases) {
    // The file has the system's line ends.
    const std::string from = testing_support::nativeText(c.from);
    ASSERT_NE(written.find(from), std::string::npos) << c.what;
    const std::string handEdited = edited(written, {{from, testing_support::nativeText(c.to)}});
    writeConfig(handEdited);
    ASSERT_EQ(replace({gpib, tcpip}), CFG_SUCCESS) << c.what;
    EXPECT_EQ(configText(), edited(written, {{from, testing_support::nativeText(c.back)}})) << c.what;
  }
  // Two tables and the alias list differ, each from another line on: each
  // is written whole and right, a new alias after the list's last entry.
  writeConfig(written);
  CfgRsrcRecord vxi = record("VXI0::3::INSTR", "crate", 1, 1);
  std::strcpy(tcpip.alias, "scope2");
  ASSERT_EQ(replace({gpib, vxi, tcpip}), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            edited(written, {{nativeText("Alias1='scope','TCPIP0::10.0.0.5::inst0::INSTR'\nNumAliases=2\n"),
                              nativeText("Alias1='crate','VXI0::3::INSTR'\nNumAliases=3\n"
                                         "Alias2='scope2','TCPIP0::10.0.0.5::inst0::INSTR'\n")}}) +
                nativeText("\n[VXI-RSRC-ALIAS]\nName0=VXI0::3::INSTR\nEnabled0=1\nStatic0=1\nNumOfResources=1\n"));
  // The same with the count spelt otherwise: it keeps its spelling.
  writeConfig(edited(written, {{"NumAliases=2", "NUMALIASES=2"}}));
  ASSERT_EQ(replace({gpib, vxi, tcpip}), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            edited(written, {{nativeText("Alias1='scope','TCPIP0::10.0.0.5::inst0::INSTR'\nNumAliases=2\n"),
                              nativeText("Alias1='crate','VXI0::3::INSTR'\nNUMALIASES=3\n"
                                         "Alias2='scope2','TCPIP0::10.0.0.5::inst0::INSTR'\n")}}) +
                nativeText("\n[VXI-RSRC-ALIAS]\nName0=VXI0::3::INSTR\nEnabled0=1\nStatic0=1\nNumOfResources=1\n"));
}

TEST_F(Writer, AWrittenBackNameThatTheFileHoldsUnquotedIsQuoted) {
  // A name with a blank at its end is stored in double quotes: a line that
  // holds it bare is not the entry, and is written anew.
  const CfgRsrcRecord bare = record("TCPIP0::h::inst0::INSTR");
  ASSERT_EQ(replace({bare}), CFG_SUCCESS);
  const std::string written = configText();
  const std::string line = nativeText("Name0=TCPIP0::h::inst0::INSTR\n");
  ASSERT_NE(written.find(line), std::string::npos);
  writeConfig(edited(written, {{line, nativeText("Name0=TCPIP0::h::inst0::INSTR \n")}}));
  ASSERT_EQ(replace({record("TCPIP0::h::inst0::INSTR ")}), CFG_SUCCESS);
  EXPECT_EQ(configText(), edited(written, {{line, nativeText("Name0=\"TCPIP0::h::inst0::INSTR \"\n")}}));
}

TEST_F(Writer, ReplaceRemovesEveryCopyOfAResourceSection) {
  writeConfig(std::string(kExisting) + "[GPIB-RSRC-ALIAS]\nName5=GPIB0::5::INSTR\n");
  EXPECT_EQ(replace({record("GPIB0::1::INSTR")}), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            "[GPIB-CONFIG]\nSRQPollTime=250\n"
            "[ALIASES]\nNumAliases=0\n"
            "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=0\n"
            "[TCPIP-RSRCS]\nSynchronizeAllSocket=5\nSynchronizeAllVxi11=6\nNumOfResources=0\n");
}

TEST_F(Writer, RefusedWritesChangeNothing) {
  CfgAsrlAttrs attrs = serial("COM1", 9600);
  CfgRsrcRecord asrl = record("ASRL1::INSTR");
  asrl.ifaceData.asrlAttrs = &attrs;
  CfgRsrcRecord asrlWithoutBlock = record("ASRL1::INSTR", "line");
  CfgRsrcRecord badAliasOnly = record("no name", "x");
  badAliasOnly.aliasOnly = 1;
  const CfgRsrcRecord good = record("GPIB0::1::INSTR", "dmm");
  const CfgRsrcRecord bad = record("GPIB0::31::INSTR", "bad");
  // Alias entries that would read back as something else: the first gives
  // the alias to another resource, the second leaves an empty name.
  const CfgRsrcRecord quoteInAlias = record("GPIB0::7::INSTR", "evil','GPIB0::9::INSTR");
  const CfgRsrcRecord quoteInName = record("TCPIP0::it's::inst0::INSTR", "it");
  const struct {
    std::vector<CfgRsrcRecord> list;
    std::int32_t result;
  } lists[] = {
      {{bad, good, asrl}, CFG_ERR_INVALID_RSRC_NAME},  {{good, bad, asrl}, CFG_ERR_INVALID_RSRC_NAME},
      {{good, asrl, bad}, CFG_ERR_INVALID_RSRC_NAME},  {{good, badAliasOnly}, CFG_ERR_INVALID_RSRC_NAME},
      {{good, asrlWithoutBlock}, CFG_ERR_INVALID_ARG}, {{good, quoteInAlias}, CFG_ERR_INVALID_ARG},
      {{quoteInName, good}, CFG_ERR_INVALID_ARG},
  };
  writeConfig(kExisting);
  ageConfig();
  const auto before = configTime();
  for (const auto& c : lists) EXPECT_EQ(replace(c.list), c.result);
  CfgRsrcList nullRecords{0xFFFFFFFFu, nullptr};
  EXPECT_EQ(withHandle([&](CfgHandle* h) { return cfgSetConfigItem(h, CFG_ITEM_RESOURCES, &nullRecords); }),
            CFG_ERR_INVALID_ARG);
  EXPECT_EQ(withHandle([](CfgHandle* h) { return cfgSetConfigItem(h, CFG_ITEM_RESOURCES, nullptr); }),
            CFG_ERR_INVALID_ARG);
  EXPECT_EQ(withHandle([](CfgHandle* h) { return cfgSetConfigItem(h, CFG_ITEM_ADD_RESOURCE, nullptr); }),
            CFG_ERR_INVALID_ARG);
  EXPECT_EQ(add(asrlWithoutBlock), CFG_ERR_INVALID_ARG);
  EXPECT_EQ(add(quoteInAlias), CFG_ERR_INVALID_ARG);
  EXPECT_EQ(add(record("GPIB0::7::INSTR", "it's")), CFG_ERR_INVALID_ARG);
  EXPECT_EQ(configTime(), before);
  EXPECT_EQ(configText(), kExisting);
}

TEST_F(Writer, RecordTextCannotAddKeysToTheFile) {
  writeConfig("[GPIB-CONFIG]\nBoard0=1\n");
  CfgRsrcRecord r = record("GPIB0::1::INSTR", "x\n[GPIB-CONFIG]\nBoard0=0");
  EXPECT_EQ(add(r), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            "[GPIB-CONFIG]\nBoard0=1\n"
            "\n[ALIASES]\nAlias0='x [GPIB-CONFIG] Board0=0','GPIB0::1::INSTR'\nNumAliases=1\n"
            "\n[GPIB-RSRC-ALIAS]\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=0\nNumOfResources=1\n");
}

TEST_F(Writer, UnterminatedTextFieldsAreReadAsTheirFirst127Characters) {
  writeConfig("");
  CfgRsrcRecord r{};
  const std::string host(127 - std::string("TCPIP::::INSTR").size(), 'h');
  const std::string name = "TCPIP::" + host + "::INSTR";
  std::memcpy(r.name, name.data(), 127);
  r.name[127] = 'X';  // no NUL in the field
  std::memset(r.alias, 'a', sizeof r.alias);
  EXPECT_EQ(add(r), CFG_SUCCESS);
  EXPECT_EQ(configText(), nativeText("[ALIASES]\nAlias0='" + std::string(127, 'a') + "','TCPIP::" + host +
                                     "::INSTR'\nNumAliases=1\n\n[TCPIP-RSRCS]\nName0=TCPIP::" + host +
                                     "::INSTR\nEnabled0=0\nNumOfResources=1\n"));
}

}  // namespace
