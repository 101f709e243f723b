// SPDX-License-Identifier: MIT
// Reading resources: the full list (item 7) and one table (items 10-13).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "config/resources.h"
#include "config_fixture.h"
#include "records.h"

namespace {

using testing_support::ConfigTest;
using testing_support::getList;
using testing_support::ListResult;
using testing_support::readText;
using testing_support::record;
using testing_support::setList;

// Loaded once during static initialisation and shared by the tests that need one file with all
// five interface kinds. The path is joined by literal concatenation, so INICONF_FIXTURES must
// expand to a string literal.
const std::string kAllInterfaces = readText(INICONF_FIXTURES "/all_interfaces.ini");

// Fixture for tests that need a single read. Tests that compare several reads, or write the list
// back, open the handle themselves.
class Reader : public ConfigTest {
 protected:
  // Writes the text as the config file, opens it, reads one list item and closes again. The result
  // is used after the close, so the serial blocks its records point to have to outlive the handle.
  ListResult read(const std::string& file, std::int32_t item) {
    writeConfig(file);
    CfgHandle* handle = open();
    ListResult result = getList(handle, item);
    EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
    return result;
  }
};

// name, alias, enabled, isStatic, aliasOnly
void expectRecord(const CfgRsrcRecord& r, const char* name, const char* alias, std::uint32_t enabled,
                  std::uint32_t isStatic, std::uint32_t aliasOnly = 0) {
  // Text fields are compared by content. The later checks stream the expected name, because one
  // test calls this for many records and a bare number mismatch would not say which record failed.
  EXPECT_STREQ(r.name, name);
  EXPECT_STREQ(r.alias, alias) << name;
  EXPECT_EQ(r.enabled, enabled) << name;
  EXPECT_EQ(r.isStatic, isStatic) << name;
  EXPECT_EQ(r.aliasOnly, aliasOnly) << name;
}

TEST_F(Reader, TheFullListComesInSectionOrderThenTheAliasOnlyEntries) {
  const ListResult all = read(kAllInterfaces, CFG_ITEM_RESOURCES);
  ASSERT_EQ(all.status, CFG_SUCCESS);
  // Six table entries (two VXI, then one each of GPIB, ASRL, GPIB-VXI and TCPIP) plus two
  // alias-only ones. This is an ASSERT because the lines below index up to 7.
  ASSERT_EQ(all.records.size(), 8u);
  expectRecord(all.records[0], "VXI0::1::INSTR", "", 1, 1);
  expectRecord(all.records[1], "VXI0::2::INSTR", "", 0, 0);
  expectRecord(all.records[2], "GPIB0::1::INSTR", "dmm", 1, 1);
  expectRecord(all.records[3], "ASRL1::INSTR", "", 1, 0);
  expectRecord(all.records[4], "GPIB-VXI0::24::INSTR", "", 1, 1);
  expectRecord(all.records[5], "TCPIP0::10.0.0.5::inst0::INSTR", "scope", 1, 1);  // TCPIP reads static here
  expectRecord(all.records[6], "VXI0::MEMACC", "mem", 1, 0, 1);
  expectRecord(all.records[7], "ASRL9::INSTR", "port", 1, 0, 1);
  // Which part of ifaceData has meaning depends on the kind of name: a GPIB-VXI record carries an
  // address, a serial one a block pointer.
  EXPECT_EQ(all.records[4].ifaceData.address, 24u);
  EXPECT_EQ(all.records[6].ifaceData.asrlAttrs, nullptr);
  const CfgAsrlAttrs* attrs = all.records[3].ifaceData.asrlAttrs;
  // Two VXI records and one GPIB record come first, so the serial record is number 3 and takes
  // block 3, although it is the first entry of its own section.
  ASSERT_EQ(attrs, &config::asrlAttrTable[3]);  // the block of its place in the whole list
  EXPECT_STREQ(attrs->systemName, "COM1");
  EXPECT_EQ(attrs->baudRate, 9600u);
  EXPECT_EQ(attrs->dataBits, 8u);
  EXPECT_EQ(attrs->parity, 2u);
  EXPECT_EQ(attrs->stopBits, 10u);
  EXPECT_EQ(attrs->flowCtrl, 1u);
}

// The same fixture read one table at a time. Two results differ from the full list: the TCPIP
// entry reads as not static, and the serial entry gets another block, since places are counted
// within the table alone.
TEST_F(Reader, EachTableReadsAloneWithItsAliasesAndNoAliasOnlyEntries) {
  const ListResult tcpip = read(kAllInterfaces, CFG_ITEM_TCPIP_RESOURCES);
  ASSERT_EQ(tcpip.records.size(), 1u);
  expectRecord(tcpip.records[0], "TCPIP0::10.0.0.5::inst0::INSTR", "scope", 1, 0);  // not static here
  const ListResult gpib = read(kAllInterfaces, CFG_ITEM_GPIB_RESOURCES);
  ASSERT_EQ(gpib.records.size(), 1u);
  expectRecord(gpib.records[0], "GPIB0::1::INSTR", "dmm", 1, 1);
  const ListResult gpibVxi = read(kAllInterfaces, CFG_ITEM_GPIB_VXI_RESOURCES);
  ASSERT_EQ(gpibVxi.records.size(), 1u);
  EXPECT_EQ(gpibVxi.records[0].ifaceData.address, 24u);
  const ListResult asrl = read(kAllInterfaces, CFG_ITEM_ASRL_RESOURCES);
  ASSERT_EQ(asrl.records.size(), 1u);
  // The only serial entry is number 0 of this list, so it uses block 0 here and block 3 in the
  // full list.
  EXPECT_EQ(asrl.records[0].ifaceData.asrlAttrs, &config::asrlAttrTable[0]);
}

// An empty result is reported as its own status and not as success with zero records. Alias-only
// entries are enough to make the full list succeed, but they do not count towards a single table.
TEST_F(Reader, NothingToReturnIsNoResources) {
  const std::string aliasOnly = "[ALIASES]\nNumAliases=1\nAlias0='mem','VXI0::MEMACC'\n";
  EXPECT_EQ(read("", CFG_ITEM_RESOURCES).status, CFG_ERR_NO_RESOURCES);
  const ListResult all = read(aliasOnly, CFG_ITEM_RESOURCES);
  ASSERT_EQ(all.records.size(), 1u);
  // The entry has no section of its own to supply flags, so it reads as enabled, not static and
  // marked alias-only.
  expectRecord(all.records[0], "VXI0::MEMACC", "mem", 1, 0, 1);
  for (const std::int32_t item :
       {CFG_ITEM_GPIB_VXI_RESOURCES, CFG_ITEM_GPIB_RESOURCES, CFG_ITEM_ASRL_RESOURCES, CFG_ITEM_TCPIP_RESOURCES}) {
    EXPECT_EQ(read(aliasOnly, item).status, CFG_ERR_NO_RESOURCES) << item;
  }
  // Entries without a count do not exist.
  EXPECT_EQ(read("[GPIB-RSRC-ALIAS]\nName0=GPIB0::1::INSTR\n", CFG_ITEM_GPIB_RESOURCES).status, CFG_ERR_NO_RESOURCES);
  // A count that is not a number works like a missing one: Name0 is there but is not returned.
  EXPECT_EQ(read("[GPIB-RSRC-ALIAS]\nNumOfResources=x\nName0=GPIB0::1::INSTR\n", CFG_ITEM_RESOURCES).status,
            CFG_ERR_NO_RESOURCES);
}

// Both table entries have the same name and both take 'a', the first alias for it. 'b' names the
// same resource but is not used by them, so it comes back as an alias-only record, as does 'c',
// with its lower-case spelling kept. That makes 2 + 2 = 4 records.
TEST_F(Reader, EveryEntryNamingAResourceTakesTheFirstMatchingAlias) {
  const ListResult all = read(
      "[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::1::INSTR\nName1=GPIB0::1::INSTR\n"
      "[ALIASES]\nNumAliases=3\nAlias0='a','GPIB0::1::INSTR'\nAlias1='b','GPIB0::1::INSTR'\n"
      "Alias2='c','gpib0::1::instr'\n",
      CFG_ITEM_RESOURCES);
  ASSERT_EQ(all.records.size(), 4u);
  // Enabled is 0 because the entry has no Enabled0 key, whereas the alias-only records below read
  // as enabled without one.
  expectRecord(all.records[0], "GPIB0::1::INSTR", "a", 0, 0);
  expectRecord(all.records[1], "GPIB0::1::INSTR", "a", 0, 0);
  expectRecord(all.records[2], "GPIB0::1::INSTR", "b", 1, 0, 1);
  expectRecord(all.records[3], "gpib0::1::instr", "c", 1, 0, 1);
}

// One table entry that has only a name, and three counted aliases of which only Alias2 exists.
// Alias0 and Alias1 together yield one empty record, so the list has 1 + 1 + 1 = 3 records and not
// 4.
TEST_F(Reader, MissingKeysReadAsZeroOrEmpty) {
  const ListResult all = read(
      "[GPIB-VXI-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB-VXI0::3\n"
      "[ALIASES]\nNumAliases=3\nAlias2='frame','VXI0::MEMACC'\n",
      CFG_ITEM_RESOURCES);
  ASSERT_EQ(all.records.size(), 3u);
  expectRecord(all.records[0], "GPIB-VXI0::3", "", 0, 0);
  EXPECT_EQ(all.records[0].ifaceData.address, 0u);
  // Alias keys missing before the last one give an entry with empty
  // strings, given once however many are missing.
  expectRecord(all.records[1], "", "", 1, 0, 1);
  expectRecord(all.records[2], "VXI0::MEMACC", "frame", 1, 0, 1);
}

// Serial records point into one table shared by all reads, so a later read can change what an
// earlier result shows. A caller that wants to keep the values must copy the blocks.
TEST_F(Reader, SerialBlocksAreSharedAndKeepOldNumbersForMissingKeys) {
  const std::string twoVxiOneAsrl =
      "[VXI-RSRC-ALIAS]\nNumOfResources=2\nName0=VXI0::1\nName1=VXI0::2\n"
      "[ASRL-RSRC-ALIAS]\nNumOfResources=1\nName0=ASRL1\nSystemName0=COM1\nBaudRate0=9600\n";
  writeConfig(twoVxiOneAsrl);
  CfgHandle* handle = open();
  const ListResult all = getList(handle, CFG_ITEM_RESOURCES);
  ASSERT_EQ(all.records.size(), 3u);
  // Two VXI records come first, so this read fills block 2. The serial table read below fills
  // block 0 from the same entry, and that is where the 9600 checked at the end comes from.
  EXPECT_EQ(all.records[2].ifaceData.asrlAttrs, &config::asrlAttrTable[2]);
  const ListResult first = getList(handle, CFG_ITEM_ASRL_RESOURCES);
  ASSERT_EQ(first.records.size(), 1u);
  EXPECT_EQ(first.records[0].ifaceData.asrlAttrs, &config::asrlAttrTable[0]);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);

  // Block 0 keeps the baud rate for an entry that has none, and a pointer
  // from the first read now shows the second read's values.
  writeConfig("[ASRL-RSRC-ALIAS]\nNumOfResources=1\nName0=ASRL2\nSystemName0=COM2\nDataBits0=7\n");
  handle = open();
  const ListResult second = getList(handle, CFG_ITEM_ASRL_RESOURCES);
  ASSERT_EQ(second.records.size(), 1u);
  // Taken from the first result on purpose. Block 0 now holds COM2 and 7 data bits from the second
  // file, while 9600 is left from the first because the second file has no BaudRate0.
  const CfgAsrlAttrs* kept = first.records[0].ifaceData.asrlAttrs;
  EXPECT_STREQ(kept->systemName, "COM2");
  EXPECT_EQ(kept->baudRate, 9600u);
  EXPECT_EQ(kept->dataBits, 7u);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
}

// What a serial table's two entries read as, blocks included, to compare
// one spelling of the table with another.
std::string serialTableAsRead(const ListResult& list) {
  // One line per record with the parts split by bars, for example
  // "ASRL2::INSTR|port|0|0|COM2|19200|7|1|20|2".
  std::string out;
  for (const CfgRsrcRecord& r : list.records) {
    out += std::string(r.name) + "|" + r.alias + "|" + std::to_string(r.enabled) + "|" + std::to_string(r.isStatic);
    // A record without a block gives a line without the six serial parts, so a lost block shows up
    // as a text difference and not as a crash.
    if (const CfgAsrlAttrs* a = r.ifaceData.asrlAttrs) {
      out += "|" + std::string(a->systemName) + "|" + std::to_string(a->baudRate) + "|" + std::to_string(a->dataBits) +
             "|" + std::to_string(a->parity) + "|" + std::to_string(a->stopBits) + "|" + std::to_string(a->flowCtrl);
    }
    out += "\n";
  }
  return out;
}

TEST_F(Reader, AnEntryReadsTheSameWhateverTheOrderCaseAndBlanksOfItsKeys) {
  // The reference spelling. The other bodies describe the same two entries, so a change to a value
  // here has to be made in each of them and in the expected text.
  const std::string canonical =
      "Name0=ASRL1::INSTR\nEnabled0=1\nStatic0=1\nSystemName0=COM1\nBaudRate0=9600\nDataBits0=8\nParity0=2\n"
      "StopBits0=10\nFlowCtrl0=1\nNumOfResources=2\nName1=ASRL2::INSTR\nEnabled1=0\nStatic1=0\n"
      "SystemName1=COM2\nBaudRate1=19200\nDataBits1=7\nParity1=1\nStopBits1=20\nFlowCtrl1=2\n";
  // Alias0 stands before its count, so this also covers a count that follows the keys it counts.
  // The alias matches entry 1 and therefore adds no record of its own.
  const std::string aliases = "[ALIASES]\nAlias0='port','ASRL2::INSTR'\nNumAliases=1\n";
  const std::string expected = "ASRL1::INSTR||1|1|COM1|9600|8|2|10|1\nASRL2::INSTR|port|0|0|COM2|19200|7|1|20|2\n";
  // The bodies differ only in ways that must not matter. Where a key is repeated the first one
  // counts: Enabled0=1 then 0 reads as 1, and Name1 stays ASRL2 though ASRL9 follows. Enabled00
  // and a bare Name are other keys, and lines starting with ; or # are comments.
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"as the library writes it", canonical},
      {"entries and keys in reverse order",
       "FlowCtrl1=2\nStopBits1=20\nParity1=1\nDataBits1=7\nBaudRate1=19200\nSystemName1=COM2\nStatic1=0\n"
       "Enabled1=0\nName1=ASRL2::INSTR\nNumOfResources=2\nFlowCtrl0=1\nStopBits0=10\nParity0=2\nDataBits0=8\n"
       "BaudRate0=9600\nSystemName0=COM1\nStatic0=1\nEnabled0=1\nName0=ASRL1::INSTR\n"},
      {"keys in other case, blanks and quotes around the parts",
       "NAME0 = ASRL1::INSTR\n  enabled0=1\nStatic0=\"1\"\nsystemname0=COM1  \nBaudRate0 =9600\nDATABITS0=8\n"
       "Parity0=2\nStopBits0=10\nflowctrl0=1\nNumOfResources=2\nName1=\"ASRL2::INSTR\"\nEnabled1= 0\nStatic1=0\n"
       "SystemName1=COM2\nBaudRate1=19200\nDataBits1=7\nParity1=1\nStopBits1=20\nFlowCtrl1=2\n"},
      {"a key skipped, then given later, then again (the first wins)",
       "Name0=ASRL1::INSTR\nStatic0=1\nSystemName0=COM1\nBaudRate0=9600\nDataBits0=8\nParity0=2\nStopBits0=10\n"
       "FlowCtrl0=1\nEnabled0=1\nEnabled0=0\nNumOfResources=2\nName1=ASRL2::INSTR\nEnabled1=0\nName1=ASRL9::INSTR\n"
       "Static1=0\nSystemName1=COM2\nBaudRate1=19200\nDataBits1=7\nParity1=1\nStopBits1=20\nFlowCtrl1=2\n"},
      {"comments, blank lines and keys that only look like the next one between the entries",
       "; Name0=ASRL7::INSTR\nName0=ASRL1::INSTR\n\nEnabled00=0\nEnabled0=1\nStatic0=1\nSystemName0=COM1\n"
       "BaudRate0=9600\nDataBits0=8\nParity0=2\nStopBits0=10\nFlowCtrl0=1\nName=ASRL8::INSTR\nNumOfResources=2\n"
       "# Name1=ASRL6::INSTR\nName1=ASRL2::INSTR\nEnabled1=0\nStatic1=0\nSystemName1=COM2\nBaudRate1=19200\n"
       "DataBits1=7\nParity1=1\nStopBits1=20\nFlowCtrl1=2\n"},
  };
  for (const Case& c : cases) {
    // Each body must end in a newline, or the [ALIASES] header would run into its last key.
    const ListResult all = read("[ASRL-RSRC-ALIAS]\n" + c.body + aliases, CFG_ITEM_RESOURCES);
    ASSERT_EQ(all.status, CFG_SUCCESS) << c.what;
    EXPECT_EQ(serialTableAsRead(all), expected) << c.what;
  }
}

// With 1030 entries the list outgrows the fixed block table, and records past its end still need
// blocks that no other record shares.
TEST_F(Reader, MoreThan512SerialEntriesEachGetABlockOfTheirOwn) {
  std::string file = "[ASRL-RSRC-ALIAS]\nNumOfResources=1030\n";
  for (int i = 0; i < 1030; ++i) {
    // Names repeat after 256 (entries 0 and 256 are both ASRL1), so the baud rate is what
    // identifies an entry: entry 0 has 1000 and entry 1029 has 2029. Two records sharing a block
    // would show the same rate and fail.
    file += "Name" + std::to_string(i) + "=ASRL" + std::to_string(i % 256 + 1) + "\nBaudRate" + std::to_string(i) +
            "=" + std::to_string(1000 + i) + "\n";
  }
  // The file has no other section, so an entry has the same place in both lists and the same block
  // is expected.
  for (const std::int32_t item : {CFG_ITEM_ASRL_RESOURCES, CFG_ITEM_RESOURCES}) {
    const ListResult list = read(file, item);
    ASSERT_EQ(list.records.size(), 1030u);
    for (std::size_t i = 0; i < list.records.size(); ++i) {
      // An ASSERT, so that one misplaced block stops the test at its first wrong entry and does
      // not print a failure for each of the rest.
      ASSERT_EQ(list.records[i].ifaceData.asrlAttrs->baudRate, 1000 + i) << i;
      // Only places inside the shared table have a known address. For the later ones the test
      // checks the value alone.
      if (i < CFG_ASRL_ATTR_BLOCKS) {
        EXPECT_EQ(list.records[i].ifaceData.asrlAttrs, &config::asrlAttrTable[i]);
      }
    }
  }
}

// The count is what the file claims, up to 4294967295 here, the largest 32-bit value. The records
// returned must follow from the keys really present, so a huge count with no entries is no
// resources and not an error of its own.
TEST_F(Reader, CountsMakeUpNoEntriesTheFileDoesNotHold) {
  // In the cases below, a count of 50000000 with one alias gives 1 record, and a count of 8000000
  // with Name0 and Enabled1 gives 2, since one key is enough for an entry to exist. Giving the
  // count twice changes nothing.
  const struct {
    std::string file;
    std::int32_t item;
    std::int32_t status;
    std::size_t records;
  } cases[] = {
      {"[GPIB-RSRC-ALIAS]\nNumOfResources=4294967295\n[TCPIP-RSRCS]\nNumOfResources=2147483648\n", CFG_ITEM_RESOURCES,
       CFG_ERR_NO_RESOURCES, 0},
      {"[GPIB-RSRC-ALIAS]\nNumOfResources=4294967295\n", CFG_ITEM_GPIB_RESOURCES, CFG_ERR_NO_RESOURCES, 0},
      {"[ALIASES]\nNumAliases=4294967295\n", CFG_ITEM_RESOURCES, CFG_ERR_NO_RESOURCES, 0},
      {"[ALIASES]\nNumAliases=50000000\nAlias0='m','VXI0::MEMACC'\n", CFG_ITEM_RESOURCES, CFG_SUCCESS, 1},
      // Entry 1 has no Name but is there; entries past it are not.
      {"[GPIB-RSRC-ALIAS]\nNumOfResources=8000000\nName0=GPIB0::1::INSTR\nEnabled1=1\n", CFG_ITEM_GPIB_RESOURCES,
       CFG_SUCCESS, 2},
      {"[GPIB-RSRC-ALIAS]\nNumOfResources=8000000\nNumOfResources=8000000\nName0=GPIB0::1::INSTR\n", CFG_ITEM_RESOURCES,
       CFG_SUCCESS, 1},
  };
  for (const auto& c : cases) {
    const ListResult got = read(c.file, c.item);
    EXPECT_EQ(got.status, c.status) << c.file;
    EXPECT_EQ(got.records.size(), c.records) << c.file;
  }
}

TEST_F(Reader, ListReadsRefuseANullListAndNeverMarkTheHandle) {
  writeConfig(kAllInterfaces);
  ageConfig();
  // The time is taken before the handle is opened, so a rewrite of the file by the reads or by the
  // close would show as a changed time.
  const auto before = configTime();
  CfgHandle* handle = open();
  // The full list and the four single tables. The refused call comes first for each item, which
  // also shows that the handle still reads properly after it.
  for (const std::int32_t item : {7, 10, 11, 12, 13}) {
    EXPECT_EQ(cfgGetConfigItem(handle, item, nullptr), CFG_ERR_INVALID_ARG);
    EXPECT_EQ(getList(handle, item).status, CFG_SUCCESS);
  }
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  EXPECT_EQ(configTime(), before);
}

// Every block filled with a mark first, so that a block the read leaves as
// an earlier read had it shows.
void markAllBlocks() {
  CfgAsrlAttrs mark;
  // A non-zero byte throughout, so a block that was not cleared cannot pass for a zeroed one.
  std::memset(&mark, 0x5A, sizeof mark);
  // Keeps the marked systemName a terminated string, so that comparing or printing it stops inside
  // the field.
  mark.systemName[CFG_TEXT_SIZE - 1] = '\0';
  std::fill(std::begin(config::asrlAttrTable), std::end(config::asrlAttrTable), mark);
}

bool isZeroed(const CfgAsrlAttrs* block) {
  const CfgAsrlAttrs zero{};
  // Compares the whole block, including the bytes of systemName after its terminator, so leftovers
  // behind an empty string are found too. A null block counts as not zeroed.
  return block != nullptr && std::memcmp(block, &zero, sizeof zero) == 0;
}

// A serial name in the GPIB and the GPIB-VXI table, a GPIB-VXI name in the
// serial table, and an alias-only serial name: every serial record a caller
// gets points to a block, zeroed where its entry has no serial keys.
const std::string kFiledElsewhere = readText(INICONF_FIXTURES "/filed_elsewhere.ini");

TEST_F(Reader, EverySerialRecordOfTheFullListPointsToABlock) {
  writeConfig(kFiledElsewhere);
  // Has to come before the read: blocks the read does not touch then hold the mark and not zeros
  // that happened to be there already.
  markAllBlocks();
  CfgHandle* handle = open();
  const ListResult all = getList(handle, CFG_ITEM_RESOURCES);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  ASSERT_EQ(all.records.size(), 5u);
  // The serial names in list order: from the GPIB table, the serial table, the GPIB-VXI table and
  // the aliases. Only ASRL1 has serial keys of its own, so only its block has values.
  const struct {
    const char* name;
    bool zeroedBlock;  // otherwise the entry's own keys
  } serials[] = {{"ASRL3::INSTR", true}, {"ASRL1::INSTR", false}, {"ASRL2::INSTR", true}, {"ASRL9::INSTR", true}};
  // Index of the next expected serial name. It moves only for serial records, as the GPIB-VXI one
  // is skipped.
  std::size_t found = 0;
  for (const CfgRsrcRecord& r : all.records) {
    SCOPED_TRACE(r.name);
    if (std::strcmp(r.name, "GPIB-VXI0::5::INSTR") == 0) {
      EXPECT_EQ(r.ifaceData.address, 0u);  // its block's address would be written as its Address
      continue;
    }
    // Guards the index into serials in case the list holds more serial records than expected.
    ASSERT_LT(found, std::size(serials));
    EXPECT_STREQ(r.name, serials[found].name);
    ASSERT_NE(r.ifaceData.asrlAttrs, nullptr);
    if (serials[found].zeroedBlock) {
      EXPECT_TRUE(isZeroed(r.ifaceData.asrlAttrs));
    } else {
      EXPECT_STREQ(r.ifaceData.asrlAttrs->systemName, "COM1");
      EXPECT_EQ(r.ifaceData.asrlAttrs->baudRate, 9600u);
      EXPECT_EQ(r.ifaceData.asrlAttrs->flowCtrl, 1u);
    }
    ++found;
  }
  // Catches serial records that are missing: four found and one skipped account for the five
  // records.
  EXPECT_EQ(found, std::size(serials));
  EXPECT_EQ(all.records[4].aliasOnly, 1u);
}

TEST_F(Reader, EveryRecordOfTheSerialTablePointsToABlock) {
  writeConfig(kFiledElsewhere);
  markAllBlocks();
  CfgHandle* handle = open();
  const ListResult serial = getList(handle, CFG_ITEM_ASRL_RESOURCES);
  ASSERT_EQ(serial.records.size(), 2u);
  EXPECT_EQ(serial.records[0].ifaceData.asrlAttrs, &config::asrlAttrTable[0]);
  EXPECT_EQ(serial.records[0].ifaceData.asrlAttrs->baudRate, 9600u);
  // The GPIB-VXI name's block holds its own BaudRate and nothing an earlier
  // read left.
  const CfgAsrlAttrs* other = serial.records[1].ifaceData.asrlAttrs;
  // In the serial table read even the GPIB-VXI name gets a block, at its place in the table. In
  // the full list the same entry shows address 0 instead.
  ASSERT_EQ(other, &config::asrlAttrTable[1]);
  CfgAsrlAttrs expected{};
  expected.baudRate = 300;
  // Comparing all bytes shows that the mark is gone from the fields this entry has no keys for,
  // not just that its rate is 300.
  EXPECT_EQ(std::memcmp(other, &expected, sizeof expected), 0);
  // The tables without blocks hand out none.
  for (const std::int32_t item : {CFG_ITEM_GPIB_RESOURCES, CFG_ITEM_GPIB_VXI_RESOURCES}) {
    const ListResult table = getList(handle, item);
    ASSERT_EQ(table.records.size(), 1u);
    // ASRL2 in the GPIB-VXI table and ASRL3 in the GPIB table are serial names, yet only the full
    // list gives them blocks.
    EXPECT_EQ(table.records[0].ifaceData.asrlAttrs, nullptr) << item;
  }
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
}

// Writing goes by the kind of name and not by the section a record was read from. ASRL3 and ASRL2
// join ASRL1 in the serial section, giving a count of 3, and the GPIB-VXI name moves to its own
// section. ASRL9 is alias-only, so it appears under [ALIASES] alone.
TEST_F(Reader, AFullListOfNamesFiledElsewhereWritesBackEachToItsTable) {
  writeConfig(kFiledElsewhere);
  CfgHandle* handle = open();
  const ListResult all = getList(handle, CFG_ITEM_RESOURCES);
  // Written while the blocks still hold what this read put there, as the records only point to
  // them. Another list read in between could change the serial values written.
  EXPECT_EQ(setList(handle, all.records), CFG_SUCCESS);
  // The text is compared after the close, when the changes are expected to be in the file.
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  // Each section is rewritten where it stands, its keys in their old places
  // (hence BaudRate1 before SystemName1, from the GPIB-VXI name's entry 1).
  EXPECT_EQ(configText(),
            "[ASRL-RSRC-ALIAS]\nNumOfResources=3\n"
            "Name0=ASRL3::INSTR\nEnabled0=0\nStatic0=0\nSystemName0=\nBaudRate0=0\nDataBits0=0\nParity0=0\n"
            "StopBits0=0\nFlowCtrl0=0\n"
            "Name1=ASRL1::INSTR\nEnabled1=1\nStatic1=1\nBaudRate1=9600\nSystemName1=COM1\nDataBits1=8\nParity1=2\n"
            "StopBits1=10\nFlowCtrl1=1\n"
            "Name2=ASRL2::INSTR\nEnabled2=1\nStatic2=1\nSystemName2=\nBaudRate2=0\nDataBits2=0\nParity2=0\n"
            "StopBits2=0\nFlowCtrl2=0\n\n"
            "[GPIB-VXI-RSRC-ALIAS]\nNumOfResources=1\n"
            "Name0=GPIB-VXI0::5::INSTR\nEnabled0=1\nStatic0=0\nAddress0=0\n\n"
            "[ALIASES]\nNumAliases=2\nAlias0='port','ASRL2::INSTR'\nAlias1='spare','ASRL9::INSTR'\n\n"
            "[TCPIP-RSRCS]\nSynchronizeAllSocket=0\nSynchronizeAllVxi11=1\nNumOfResources=0\n");
}

TEST_F(Reader, AFullListWrittenBackKeepsItsResourcesAndAliases) {
  writeConfig(kAllInterfaces);
  CfgHandle* handle = open();
  ListResult before = getList(handle, CFG_ITEM_RESOURCES);
  std::vector<CfgAsrlAttrs> blocks;  // copies, since the next read reuses the table
  for (CfgRsrcRecord& r : before.records) {
    // Alias-only serial records are left out, since they have no table entry whose serial keys
    // could be written and read back. The comparison below uses the same condition, so the copies
    // line up in order.
    if (cfgIsValidRsrcName(r.name) == CFG_RSRC_ASRL && r.aliasOnly == 0) blocks.push_back(*r.ifaceData.asrlAttrs);
  }
  ASSERT_EQ(setList(handle, before.records), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(handle), CFG_SUCCESS);

  handle = open();
  const ListResult after = getList(handle, CFG_ITEM_RESOURCES);
  ASSERT_EQ(after.records.size(), before.records.size());
  // Position in the copied blocks. It runs apart from i because only some records are serial.
  std::size_t serial = 0;
  for (std::size_t i = 0; i < after.records.size(); ++i) {
    const CfgRsrcRecord& a = after.records[i];
    const CfgRsrcRecord& b = before.records[i];
    expectRecord(a, b.name, b.alias, b.enabled, b.isStatic, b.aliasOnly);
    if (cfgIsValidRsrcName(a.name) == CFG_RSRC_ASRL && a.aliasOnly == 0) {
      EXPECT_EQ(std::memcmp(a.ifaceData.asrlAttrs, &blocks[serial++], sizeof(CfgAsrlAttrs)), 0);
    }
  }
  // Makes sure each copied block was compared, so a serial record that turned into another kind
  // cannot slip through.
  EXPECT_EQ(serial, blocks.size());
  // Starts at 0 so that a read which stores nothing fails the check for 1. The value shows that
  // rewriting the resources leaves this other setting of the file alone.
  std::uint32_t socket = 0;
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SYNC_ALL_SOCKET, &socket), CFG_SUCCESS);
  EXPECT_EQ(socket, 1u);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
}

TEST_F(Reader, LongAliasesAndNamesSurviveTheRoundTrip) {
  writeConfig("");
  // The fixed parts take 14 characters, so the host gets 127 - 14 = 113 and the whole name is
  // exactly 127 long, as is the alias. With the terminator each needs 128 bytes.
  const std::string host(127 - std::string("TCPIP::::INSTR").size(), 'h');
  const std::string name = "TCPIP::" + host + "::INSTR";
  const std::string alias(127, 'a');
  CfgHandle* handle = open();
  const CfgRsrcRecord r = record(name, alias);
  ASSERT_EQ(cfgSetConfigItem(handle, CFG_ITEM_ADD_RESOURCE, &r), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(handle), CFG_SUCCESS);
  // Adding one record writes both an alias and a table entry. The entry has no Static0 key, which
  // matters for the last check.
  ASSERT_EQ(configText(), testing_support::nativeText("[ALIASES]\nAlias0='" + alias + "','" + name +
                                                      "'\nNumAliases=1\n\n[TCPIP-RSRCS]\nName0=" + name +
                                                      "\nEnabled0=1\nNumOfResources=1\n"));
  const ListResult all = read(configText(), CFG_ITEM_RESOURCES);
  ASSERT_EQ(all.records.size(), 1u);
  // Static is 1 although the file has no such key, because a TCPIP entry reads as static in the
  // full list. Comparing the complete strings would show a name or alias cut short by even one
  // character.
  expectRecord(all.records[0], name.c_str(), alias.c_str(), 1, 1);
}

}  // namespace
