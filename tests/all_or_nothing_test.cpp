// SPDX-License-Identifier: MIT
// A set that fails, running out of memory at any allocation included,
// leaves the handle exactly as it was: every item reads as before, and the
// file that a later close writes is the one it would have written anyway.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "config/handle.h"
#include "config/tool_access.h"
#include "inistore/document.h"
#include "records.h"
#include "temp_dir.h"
#include "temp_files.h"
#include "text_edits.h"

namespace {

using testing_support::AllocationFault;
using testing_support::edited;
using testing_support::expectNoTempFiles;
using testing_support::readText;
using testing_support::record;
using testing_support::serial;
using testing_support::TempDir;
using testing_support::TextEdits;
using testing_support::writeText;

// Everything the items give, as text.
std::string everyItem(CfgHandle* handle) {
  std::ostringstream out;
  for (std::int32_t item : {1, 2, 3, 4, 5, 8, 14, 20, 25, 26, 27, 28, 30}) {
    // A fixed start value keeps the output repeatable even where a get fails and leaves value
    // unwritten.
    std::uint32_t value = 0xDEADu;
    out << item << ':' << cfgGetConfigItem(handle, item, &value) << '=' << value << '\n';
  }
  for (std::uint32_t board : {0u, 3u, 77u}) {
    // This item takes the board number in through the same variable that its answer comes back in.
    std::uint32_t value = board;
    cfgGetConfigItem(handle, CFG_ITEM_BOARD, &value);
    out << "board" << board << '=' << value << '\n';
  }
  for (std::int32_t item : {7, 10, 11, 12, 13}) {
    // Zeroed, so that a get that fills nothing in leaves no records to walk and a null pointer,
    // which free accepts.
    CfgRsrcList list{};
    out << "list" << item << ':' << cfgGetConfigItem(handle, item, &list) << '\n';
    for (std::uint32_t i = 0; i < list.count; ++i) {
      const CfgRsrcRecord& r = list.records[i];
      out << ' ' << r.name << '|' << r.alias << '|' << r.enabled << '|' << r.isStatic << '|' << r.aliasOnly;
      // The type of the name decides which part of ifaceData is meaningful, so it is read only
      // after this test. A record that is only an alias has no serial attributes to print.
      if (cfgIsValidRsrcName(r.name) == CFG_RSRC_ASRL && r.aliasOnly == 0 && r.ifaceData.asrlAttrs != nullptr) {
        const CfgAsrlAttrs& a = *r.ifaceData.asrlAttrs;
        out << '|' << a.systemName << '|' << a.baudRate << '|' << a.dataBits << '|' << a.parity << '|' << a.stopBits
            << '|' << a.flowCtrl;
      } else if (cfgIsValidRsrcName(r.name) == CFG_RSRC_GPIB_VXI) {
        out << '|' << r.ifaceData.address;
      }
      out << '\n';
    }
    // The array goes back with free only after the last record has been printed.
    std::free(list.records);
  }
  return out.str();
}

// The serial records hold a pointer to this one block, so it has to outlive them and keep these
// values: they are the SystemName, BaudRate and other serial lines that the expected edits spell
// out.
CfgAsrlAttrs serialBlock = serial("COM7", 19200, 7, 1, 20, 2);

using Set = std::function<std::int32_t(CfgHandle*)>;

// For CFG_ITEM_BOARD the value packs two things, as the expected edits show: the low half is the
// board and the high half its setting. 77 is saved as Board77=0 and 0xFFFF0003 as Board3=1.
std::int32_t setValue(CfgHandle* h, std::int32_t item, std::uint32_t value) { return cfgSetConfigItem(h, item, value); }

// Taken by value, so the set is handed the address of a private copy and the shared constant
// records stay as they are.
std::int32_t addRecord(CfgHandle* h, CfgRsrcRecord r) { return cfgSetConfigItem(h, CFG_ITEM_ADD_RESOURCE, &r); }

// One list that touches every table: two GPIB records, which are not neighbours here but end up as
// entries 0 and 1 of their table, one record for each other interface, and an alias for a MEMACC
// name.
std::vector<CfgRsrcRecord> fullList() {
  std::vector<CfgRsrcRecord> records = {
      record("GPIB0::5::INSTR", "dmm"),
      record("ASRL3::INSTR", "port", 1, 1),
      record("TCPIP0::10.0.0.9::inst0::INSTR", "scope"),
      record("GPIB-VXI0::9::INSTR"),
      record("VXI0::7::INSTR", "", 0, 1),
      record("VXI0::MEMACC", "mem"),
      record("GPIB0::6::INSTR"),
  };
  // These three lines address records by position: 1 is the ASRL one, 3 the GPIB-VXI one and 5 the
  // MEMACC one. Reordering the list means changing them too.
  records[1].ifaceData.asrlAttrs = &serialBlock;
  records[3].ifaceData.address = 9;
  // An alias-only record is saved in the alias list alone. That is why kListWritten has 'mem' as
  // Alias3 but only VXI0::7::INSTR in the VXI table.
  records[5].aliasOnly = 1;
  return records;
}

// Made once: the test's own allocations must not meet the fault.
std::vector<CfgRsrcRecord> fullListRecords = fullList();

// The list only points at the records made beforehand, so building it allocates nothing while a
// fault is waiting.
std::int32_t replaceAll(CfgHandle* h) {
  CfgRsrcList list{static_cast<std::uint32_t>(fullListRecords.size()), fullListRecords.data()};
  return cfgSetConfigItem(h, CFG_ITEM_RESOURCES, &list);
}

CfgRsrcRecord serialRecord() {
  CfgRsrcRecord r = record("ASRL4::INSTR", "modem", 1, 0);
  r.ifaceData.asrlAttrs = &serialBlock;
  return r;
}
const CfgRsrcRecord kSerialRecord = serialRecord();
// Its address is left unset, and the saved entry is expected to say Address1=0: the 3 in the name
// is not carried over.
const CfgRsrcRecord kGpibVxiRecord = record("GPIB-VXI0::3::INSTR", "vx");
const CfgRsrcRecord kLateRecord = record("GPIB0::8::INSTR", "late");

// The edits of a come before those of b, and that order matters: kLateEntryAfterList looks for
// text that kListWritten has put in.
TextEdits operator+(TextEdits a, const TextEdits& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What the sets make of the fixture: the full list, each table and the
// alias list rewritten where they stand, line by line.
const TextEdits kListWritten = {
    {"NumOfResources=2\nName0=VXI0::1::INSTR\nEnabled0=1\nStatic0=1\nName1=VXI0::2::INSTR\nEnabled1=0\nStatic1=0\n",
     "NumOfResources=1\nName0=VXI0::7::INSTR\nEnabled0=0\nStatic0=1\n"},
    {"NumOfResources=1\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=1\n",
     "NumOfResources=2\nName0=GPIB0::5::INSTR\nEnabled0=1\nStatic0=0\nName1=GPIB0::6::INSTR\nEnabled1=1\nStatic1=0\n"},
    {"Name0=ASRL1::INSTR\nEnabled0=1\nStatic0=0\nSystemName0=COM1\nBaudRate0=9600\nDataBits0=8\nParity0=2\n"
     "StopBits0=10\nFlowCtrl0=1\n",
     "Name0=ASRL3::INSTR\nEnabled0=1\nStatic0=1\nSystemName0=COM7\nBaudRate0=19200\nDataBits0=7\nParity0=1\n"
     "StopBits0=20\nFlowCtrl0=2\n"},
    {"Name0=GPIB-VXI0::24::INSTR\nEnabled0=1\nStatic0=1\nAddress0=24\n",
     "Name0=GPIB-VXI0::9::INSTR\nEnabled0=1\nStatic0=0\nAddress0=9\n"},
    {"Name0=TCPIP0::10.0.0.5::inst0::INSTR", "Name0=TCPIP0::10.0.0.9::inst0::INSTR"},
    {"Alias0='dmm','GPIB0::1::INSTR'\nAlias1='mem','VXI0::MEMACC'\nAlias2='scope','TCPIP0::10.0.0.5::inst0::INSTR'\n"
     "Alias3='port','ASRL9::INSTR'\n",
     "Alias0='dmm','GPIB0::5::INSTR'\nAlias1='port','ASRL3::INSTR'\nAlias2='scope','TCPIP0::10.0.0.9::inst0::INSTR'\n"
     "Alias3='mem','VXI0::MEMACC'\n"},
};
// The board that laterSets sets, saved right after the poll time. A case that changes the poll
// time cannot use this edit, since the line it looks for is gone, and so spells out both lines
// itself.
const TextEdits kBoard3 = {{"SRQPollTime=500\n", "SRQPollTime=500\nBoard3=1\n"}};
// The record added by laterSets, as the second entry of the GPIB table. The entry goes after the
// last line before the ASRL section, and the table's count rises from 1 to 2.
const TextEdits kLateEntry = {
    {"Static0=1\n\n[ASRL", "Static0=1\nName1=GPIB0::8::INSTR\nEnabled1=1\nStatic1=0\n\n[ASRL"},
    {"NumOfResources=1\nName0=GPIB0::1::INSTR", "NumOfResources=2\nName0=GPIB0::1::INSTR"}};
// The same record when the full list was written first: that leaves two GPIB entries, so this one
// becomes number 2 and the count 3.
const TextEdits kLateEntryAfterList = {
    {"Static1=0\n\n[ASRL", "Static1=0\nName2=GPIB0::8::INSTR\nEnabled2=1\nStatic2=0\n\n[ASRL"},
    {"NumOfResources=2\nName0=GPIB0::5::INSTR", "NumOfResources=3\nName0=GPIB0::5::INSTR"}};
// Entry 1 in both uses, because the ASRL table holds a single entry in the fixture and after the
// full list alike.
const std::string kNewSerialEntry =
    "Name1=ASRL4::INSTR\nEnabled1=1\nStatic1=0\nSystemName1=COM7\nBaudRate1=19200\nDataBits1=7\nParity1=1\n"
    "StopBits1=20\nFlowCtrl1=2\n";
// Both the fixture and the full list have aliases 0 to 3, so the next is 4. Where the tested set
// adds an alias of its own, that one takes 4 and the cases write this one out as Alias5.
const std::string kLateAlias = "Alias4='late','GPIB0::8::INSTR'\n";
// The section is new to the file, so it comes after the alias list with a blank line before it.
const std::string kVisaSection = "\n[VISA-CONFIG]\nMinAsyncCount=4096\n";
// The later sets' alias and MinAsyncCount, after the fixture's alias list.
const TextEdits kLateAliasAndVisaSection = {
    {"NumAliases=4", "NumAliases=5"},
    {"'port','ASRL9::INSTR'\n", "'port','ASRL9::INSTR'\n" + kLateAlias + kVisaSection}};
// The full list, then the later sets.
const TextEdits kListSaved =
    kListWritten + kBoard3 + kLateEntryAfterList +
    TextEdits{{"NumAliases=4", "NumAliases=5"},
              {"'mem','VXI0::MEMACC'\n", "'mem','VXI0::MEMACC'\n" + kLateAlias + kVisaSection}};

// One set to be tested, with the state it starts from and the file it should lead to.
struct SetCase {
  const char* name;
  Set before;       // made first, unhindered; may be empty
  Set set;          // the set whose allocations fail in turn
  TextEdits saved;  // what the file saved after it and the later sets is, as edits of the fixture
};

// Each saved text includes what laterSets adds, since the file is compared only after those have
// run too. New keys and sections stand in the order of the sets: Board77 comes before Board3, and
// [PXI-CONFIG] before [VISA-CONFIG]. The cases with a before step run the set on a handle that
// already holds unsaved edits; replacing the list twice must save the same file as replacing it
// once.
const SetCase kSets[] = {
    {"item 1, an existing key",
     {},
     [](CfgHandle* h) { return setValue(h, CFG_ITEM_SRQ_POLL_TIME, 900); },
     TextEdits{{"SRQPollTime=500\n", "SRQPollTime=900\nBoard3=1\n"}} + kLateAliasAndVisaSection + kLateEntry},
    {"item 30, a new section",
     {},
     [](CfgHandle* h) { return setValue(h, CFG_ITEM_SHOW_REGISTERED_DEV_ONLY, 0); },
     kBoard3 + kLateEntry +
         TextEdits{{"NumAliases=4", "NumAliases=5"},
                   {"'port','ASRL9::INSTR'\n", "'port','ASRL9::INSTR'\n" + kLateAlias +
                                                   "\n[PXI-CONFIG]\nShowRegisteredDevOnly=0\n" + kVisaSection}}},
    {"item 6, a new board key",
     {},
     [](CfgHandle* h) { return setValue(h, CFG_ITEM_BOARD, 77u); },
     TextEdits{{"SRQPollTime=500\n", "SRQPollTime=500\nBoard77=0\nBoard3=1\n"}} + kLateAliasAndVisaSection +
         kLateEntry},
    {"item 7, the whole list", {}, replaceAll, kListSaved},
    {"item 7, after item 7", replaceAll, replaceAll, kListSaved},
    {"item 9, serial with alias",
     {},
     [](CfgHandle* h) { return addRecord(h, kSerialRecord); },
     kBoard3 + kLateEntry +
         TextEdits{{"FlowCtrl0=1\n", "FlowCtrl0=1\n" + kNewSerialEntry},
                   {"NumOfResources=1\nName0=ASRL1::INSTR", "NumOfResources=2\nName0=ASRL1::INSTR"},
                   {"NumAliases=4", "NumAliases=6"},
                   {"'port','ASRL9::INSTR'\n",
                    "'port','ASRL9::INSTR'\nAlias4='modem','ASRL4::INSTR'\n"
                    "Alias5='late','GPIB0::8::INSTR'\n" +
                        kVisaSection}}},
    {"item 9, into a new section",
     {},
     [](CfgHandle* h) { return addRecord(h, kGpibVxiRecord); },
     kBoard3 + kLateEntry +
         TextEdits{{"Address0=24\n", "Address0=24\nName1=GPIB-VXI0::3::INSTR\nEnabled1=1\nStatic1=0\nAddress1=0\n"},
                   {"NumOfResources=1\nName0=GPIB-VXI0::24", "NumOfResources=2\nName0=GPIB-VXI0::24"},
                   {"NumAliases=4", "NumAliases=6"},
                   {"'port','ASRL9::INSTR'\n",
                    "'port','ASRL9::INSTR'\nAlias4='vx','GPIB-VXI0::3::INSTR'\n"
                    "Alias5='late','GPIB0::8::INSTR'\n" +
                        kVisaSection}}},
    {"item 9, after item 7", replaceAll, [](CfgHandle* h) { return addRecord(h, kSerialRecord); },
     kListWritten + kBoard3 + kLateEntryAfterList +
         TextEdits{{"FlowCtrl0=2\n", "FlowCtrl0=2\n" + kNewSerialEntry},
                   {"NumOfResources=1\nName0=ASRL3::INSTR", "NumOfResources=2\nName0=ASRL3::INSTR"},
                   {"NumAliases=4", "NumAliases=6"},
                   {"'mem','VXI0::MEMACC'\n",
                    "'mem','VXI0::MEMACC'\nAlias4='modem','ASRL4::INSTR'\n"
                    "Alias5='late','GPIB0::8::INSTR'\n" +
                        kVisaSection}}},
};

// Sets made after the failed one, which must all reach the file.
std::int32_t laterSets(CfgHandle* h) {
  // Three kinds of change: a key in a new section, a new board key, and a record with an alias.
  // The first status that is not CFG_SUCCESS ends the sequence and is returned.
  std::int32_t status = setValue(h, CFG_ITEM_MIN_ASYNC_COUNT, 4096);
  if (status == CFG_SUCCESS) status = setValue(h, CFG_ITEM_BOARD, 0xFFFF0003u);
  if (status == CFG_SUCCESS) status = addRecord(h, kLateRecord);
  return status;
}

class AllOrNothing : public ::testing::Test {
 protected:
  // Writes the fixture again on every call, so a name can be reused and each round starts from the
  // same bytes. If the open fails the result may be null, which the callers have to check.
  CfgHandle* openCopy(const std::string& name) {
    const std::string path = dir_.file(name);
    writeText(path, fixture_);
    CfgHandle* handle = nullptr;
    EXPECT_EQ(config::openConfigAt(path.c_str(), &handle), config::Status::Ok);
    return handle;
  }

  TempDir dir_;
  std::string fixture_ = readText(INICONF_FIXTURES "/all_interfaces.ini");
};

// For each case a reference run without failures fixes the expected file. The set is then repeated
// on fresh copies with the fault one allocation further on each time, until it finishes without
// meeting it.
TEST_F(AllOrNothing, EveryFailedAllocationOfASetChangesNothing) {
  for (const SetCase& c : kSets) {
    SCOPED_TRACE(c.name);
    // The before step runs here, ahead of the fault, so its allocations are not among those that
    // fail.
    const auto prepared = [&](const std::string& name) {
      CfgHandle* handle = openCopy(name);
      if (handle != nullptr && c.before) {
        EXPECT_EQ(c.before(handle), CFG_SUCCESS);
      }
      return handle;
    };
    // What the handle must go on to write: the same calls, with no failure.
    CfgHandle* reference = prepared("reference.ini");
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(c.set(reference), CFG_SUCCESS);
    ASSERT_EQ(laterSets(reference), CFG_SUCCESS);
    ASSERT_EQ(cfgClose(reference), CFG_SUCCESS);
    const std::string expected = readText(dir_.file("reference.ini"));
    // Checks the reference itself against the written-out edits. Without this, a set that saved
    // the wrong text would pass as long as it did so every time.
    EXPECT_EQ(expected, edited(fixture_, c.saved));

    long failures = 0;
    for (long n = 0;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      CfgHandle* handle = prepared("faulty.ini");
      ASSERT_NE(handle, nullptr);
      // The three snapshots are taken before the fault exists, because building the strings
      // allocates as well.
      const std::uint16_t modified = handle->modified;
      const std::string items = everyItem(handle);
      const std::string text = handle->document->render();
      std::int32_t status = 0;
      bool reached = false;
      {
        // The block ends the fault before the checks below, which allocate too. Only the set runs
        // under it, and reached must be asked while it is still there.
        AllocationFault fault(n);
        status = c.set(handle);
        reached = fault.reached();
      }
      if (!reached) {
        // Every allocation of the set has failed once.
        EXPECT_EQ(status, CFG_SUCCESS);
        // The file of this last round is not compared, so the handle is dropped without going
        // through cfgClose.
        config::discardConfig(handle);
        break;
      }
      ++failures;
      EXPECT_EQ(status, CFG_ERR_NO_MEMORY);
      // The document, the items and the modified value are compared separately, since a set could
      // restore one of them and still leave another changed.
      EXPECT_EQ(handle->document->render(), text);
      EXPECT_EQ(everyItem(handle), items);
      EXPECT_EQ(handle->modified, modified);
      // The same set again, then the later ones, reach the file just as
      // they did without the failure.
      ASSERT_EQ(c.set(handle), CFG_SUCCESS);
      // These show that the handle is still usable after the failure, not merely unchanged.
      ASSERT_EQ(laterSets(handle), CFG_SUCCESS);
      ASSERT_EQ(cfgClose(handle), CFG_SUCCESS);
      EXPECT_EQ(readText(dir_.file("faulty.ini")), expected);
    }
    // If the fault were never met, the loop would end in its first round without having tested any
    // failure.
    EXPECT_GT(failures, 0);
  }
}

// A close that runs out of memory anywhere either saved the file whole and
// returns 0, or returns CFG_ERR_NO_MEMORY and leaves it as it was; also
// when it must first apply its edits to a file that another program changed.
TEST_F(AllOrNothing, ACloseThatFailsLeavesTheFileAndOneThatSavedSucceeds) {
  // The second pass has another handle save the same file between the edits and the close.
  for (const bool otherEditor : {false, true}) {
    SCOPED_TRACE(otherEditor ? "after another program's save" : "alone");
    // Leaves a handle with three unsaved changes: the replaced list, a serial record added to it
    // and a new poll time.
    const auto edit = [&](const std::string& name) {
      CfgHandle* handle = openCopy(name);
      EXPECT_EQ(replaceAll(handle), CFG_SUCCESS);
      EXPECT_EQ(addRecord(handle, kSerialRecord), CFG_SUCCESS);
      EXPECT_EQ(setValue(handle, CFG_ITEM_SRQ_POLL_TIME, 900), CFG_SUCCESS);
      if (otherEditor) {
        // Opened after the first handle was edited but before it is closed, so the other's
        // MinAsyncCount reaches the file first and the later close has to keep it.
        CfgHandle* other = nullptr;
        EXPECT_EQ(config::openConfigAt(dir_.file(name).c_str(), &other), config::Status::Ok);
        EXPECT_EQ(setValue(other, CFG_ITEM_MIN_ASYNC_COUNT, 77), CFG_SUCCESS);
        EXPECT_EQ(cfgClose(other), CFG_SUCCESS);
      }
      return handle;
    };
    CfgHandle* reference = edit("reference.ini");
    ASSERT_EQ(cfgClose(reference), CFG_SUCCESS);
    const std::string expected = readText(dir_.file("reference.ini"));
    long failures = 0;
    for (long n = 0;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      CfgHandle* handle = edit("faulty.ini");
      // Read after the edits, not taken from the fixture: in the second pass the file already
      // holds the other handle's save, and a failed close must leave that in place.
      const std::string before = readText(dir_.file("faulty.ini"));
      std::int32_t status = 0;
      bool reached = false;
      {
        AllocationFault fault(n);
        // The handle is not used again after this call, whatever it returns.
        status = cfgClose(handle);
        reached = fault.reached();
      }
      // The status decides what to expect, not whether the fault was met: a close may run out of
      // memory at some point and still have saved the file.
      if (status == CFG_SUCCESS) {
        EXPECT_EQ(readText(dir_.file("faulty.ini")), expected);
      } else {
        EXPECT_EQ(status, CFG_ERR_NO_MEMORY);
        EXPECT_EQ(readText(dir_.file("faulty.ini")), before);
      }
      // No temporary file is left behind either way.
      expectNoTempFiles(dir_.path());
      // Stopping at the first success would be too early, because a close can succeed although an
      // allocation failed; only a round that never met the fault is the last.
      if (!reached) break;
      ++failures;
    }
    EXPECT_GT(failures, 0);
  }
}

// An open whose defaults run out of memory halfway fails, and writes no
// half of the defaults anywhere.
TEST_F(AllOrNothing, AnOpenThatFailsWhileWritingTheDefaultsWritesNothing) {
  // Each round needs this path to have no file, so that the open has the defaults to write.
  const std::string path = dir_.file("new/wrenfold.ini");
  long failures = 0;
  for (long n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    // Null again in each round, so that the check after a failure sees what this open did and not
    // a handle from an earlier one.
    CfgHandle* handle = nullptr;
    std::int32_t status = 0;
    bool reached = false;
    {
      AllocationFault fault(n);
      status = config::codeOf(config::openConfigAt(path.c_str(), &handle));
      reached = fault.reached();
    }
    if (status == CFG_SUCCESS) {
      ASSERT_NE(handle, nullptr);
      // The handle is closed before the file is compared with the defaults, so the comparison
      // covers the open and the close together.
      EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
      EXPECT_EQ(readText(path), testing_support::nativeText(readText(INICONF_FIXTURES "/defaults.ini")));
      // Without the removal the next round would open an existing file, and the check that a
      // failed open leaves none would not hold.
      std::filesystem::remove(path);
    } else {
      EXPECT_EQ(status, CFG_ERR_NO_MEMORY);
      EXPECT_EQ(handle, nullptr);
      EXPECT_FALSE(std::filesystem::exists(path));
    }
    // As in the close test, the loop ends on a round that did not meet the fault, so an open that
    // succeeds in spite of one does not cut it short.
    if (!reached) break;
    ++failures;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
