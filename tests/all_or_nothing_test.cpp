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

namespace {

using testing_support::AllocationFault;
using testing_support::readText;
using testing_support::record;
using testing_support::serial;
using testing_support::TempDir;
using testing_support::writeText;

// Everything the items give, as text.
std::string everyItem(CfgHandle* handle) {
  std::ostringstream out;
  for (std::int32_t item : {1, 2, 3, 4, 5, 8, 14, 20, 25, 26, 27, 28, 30}) {
    std::uint32_t value = 0xDEADu;
    out << item << ':' << cfgGetConfigItem(handle, item, &value) << '=' << value << '\n';
  }
  for (std::uint32_t board : {0u, 3u, 77u}) {
    std::uint32_t value = board;
    cfgGetConfigItem(handle, CFG_ITEM_BOARD, &value);
    out << "board" << board << '=' << value << '\n';
  }
  for (std::int32_t item : {7, 10, 11, 12, 13}) {
    CfgRsrcList list{};
    out << "list" << item << ':' << cfgGetConfigItem(handle, item, &list) << '\n';
    for (std::uint32_t i = 0; i < list.count; ++i) {
      const CfgRsrcRecord& r = list.records[i];
      out << ' ' << r.name << '|' << r.alias << '|' << r.enabled << '|' << r.isStatic << '|' << r.aliasOnly;
      if (cfgIsValidRsrcName(r.name) == CFG_RSRC_ASRL && r.aliasOnly == 0 && r.ifaceData.asrlAttrs != nullptr) {
        const CfgAsrlAttrs& a = *r.ifaceData.asrlAttrs;
        out << '|' << a.systemName << '|' << a.baudRate << '|' << a.dataBits << '|' << a.parity << '|' << a.stopBits
            << '|' << a.flowCtrl;
      } else if (cfgIsValidRsrcName(r.name) == CFG_RSRC_GPIB_VXI) {
        out << '|' << r.ifaceData.address;
      }
      out << '\n';
    }
    std::free(list.records);
  }
  return out.str();
}

CfgAsrlAttrs serialBlock = serial("COM7", 19200, 7, 1, 20, 2);

using Set = std::function<std::int32_t(CfgHandle*)>;

std::int32_t setValue(CfgHandle* h, std::int32_t item, std::uint32_t value) { return cfgSetConfigItem(h, item, value); }

std::int32_t addRecord(CfgHandle* h, CfgRsrcRecord r) { return cfgSetConfigItem(h, CFG_ITEM_ADD_RESOURCE, &r); }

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
  records[1].ifaceData.asrlAttrs = &serialBlock;
  records[3].ifaceData.address = 9;
  records[5].aliasOnly = 1;
  return records;
}

// Made once: the test's own allocations must not meet the fault.
std::vector<CfgRsrcRecord> fullListRecords = fullList();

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
const CfgRsrcRecord kGpibVxiRecord = record("GPIB-VXI0::3::INSTR", "vx");
const CfgRsrcRecord kLateRecord = record("GPIB0::8::INSTR", "late");

struct SetCase {
  const char* name;
  Set before;  // made first, unhindered; may be empty
  Set set;     // the set whose allocations fail in turn
};

const SetCase kSets[] = {
    {"item 1, an existing key", {}, [](CfgHandle* h) { return setValue(h, CFG_ITEM_SRQ_POLL_TIME, 900); }},
    {"item 30, a new section", {}, [](CfgHandle* h) { return setValue(h, CFG_ITEM_SHOW_REGISTERED_DEV_ONLY, 0); }},
    {"item 6, a new board key", {}, [](CfgHandle* h) { return setValue(h, CFG_ITEM_BOARD, 77u); }},
    {"item 7, the whole list", {}, replaceAll},
    {"item 7, after item 7", replaceAll, replaceAll},
    {"item 9, serial with alias", {}, [](CfgHandle* h) { return addRecord(h, kSerialRecord); }},
    {"item 9, into a new section", {}, [](CfgHandle* h) { return addRecord(h, kGpibVxiRecord); }},
    {"item 9, after item 7", replaceAll, [](CfgHandle* h) { return addRecord(h, kSerialRecord); }},
};

// Sets made after the failed one, which must all reach the file.
std::int32_t laterSets(CfgHandle* h) {
  std::int32_t status = setValue(h, CFG_ITEM_MIN_ASYNC_COUNT, 4096);
  if (status == CFG_SUCCESS) status = setValue(h, CFG_ITEM_BOARD, 0xFFFF0003u);
  if (status == CFG_SUCCESS) status = addRecord(h, kLateRecord);
  return status;
}

class AllOrNothing : public ::testing::Test {
 protected:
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

TEST_F(AllOrNothing, EveryFailedAllocationOfASetChangesNothing) {
  for (const SetCase& c : kSets) {
    SCOPED_TRACE(c.name);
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

    long failures = 0;
    for (long n = 0;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      CfgHandle* handle = prepared("faulty.ini");
      ASSERT_NE(handle, nullptr);
      const std::uint16_t modified = handle->modified;
      const std::string items = everyItem(handle);
      const std::string text = handle->document->render();
      std::int32_t status = 0;
      bool reached = false;
      {
        AllocationFault fault(n);
        status = c.set(handle);
        reached = fault.reached();
      }
      if (!reached) {
        // Every allocation of the set has failed once.
        EXPECT_EQ(status, CFG_SUCCESS);
        config::discardConfig(handle);
        break;
      }
      ++failures;
      EXPECT_EQ(status, CFG_ERR_NO_MEMORY);
      EXPECT_EQ(handle->document->render(), text);
      EXPECT_EQ(everyItem(handle), items);
      EXPECT_EQ(handle->modified, modified);
      // The same set again, then the later ones, reach the file just as
      // they did without the failure.
      ASSERT_EQ(c.set(handle), CFG_SUCCESS);
      ASSERT_EQ(laterSets(handle), CFG_SUCCESS);
      ASSERT_EQ(cfgClose(handle), CFG_SUCCESS);
      EXPECT_EQ(readText(dir_.file("faulty.ini")), expected);
    }
    EXPECT_GT(failures, 0);
  }
}

// A close that runs out of memory anywhere either saved the file whole and
// returns 0, or returns CFG_ERR_NO_MEMORY and leaves it as it was; also
// when it must first apply its edits to a file that another program changed.
TEST_F(AllOrNothing, ACloseThatFailsLeavesTheFileAndOneThatSavedSucceeds) {
  for (const bool otherEditor : {false, true}) {
    SCOPED_TRACE(otherEditor ? "after another program's save" : "alone");
    const auto edit = [&](const std::string& name) {
      CfgHandle* handle = openCopy(name);
      EXPECT_EQ(replaceAll(handle), CFG_SUCCESS);
      EXPECT_EQ(addRecord(handle, kSerialRecord), CFG_SUCCESS);
      EXPECT_EQ(setValue(handle, CFG_ITEM_SRQ_POLL_TIME, 900), CFG_SUCCESS);
      if (otherEditor) {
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
      const std::string before = readText(dir_.file("faulty.ini"));
      std::int32_t status = 0;
      bool reached = false;
      {
        AllocationFault fault(n);
        status = cfgClose(handle);
        reached = fault.reached();
      }
      if (status == CFG_SUCCESS) {
        EXPECT_EQ(readText(dir_.file("faulty.ini")), expected);
      } else {
        EXPECT_EQ(status, CFG_ERR_NO_MEMORY);
        EXPECT_EQ(readText(dir_.file("faulty.ini")), before);
      }
      // No temporary file is left behind either way.
      for (const std::string& name : dir_.list()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
      if (!reached) break;
      ++failures;
    }
    EXPECT_GT(failures, 0);
  }
}

// An open whose defaults run out of memory halfway fails, and writes no
// half of the defaults anywhere.
TEST_F(AllOrNothing, AnOpenThatFailsWhileWritingTheDefaultsWritesNothing) {
  const std::string path = dir_.file("new/wrenfold.ini");
  long failures = 0;
  for (long n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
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
      EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
      EXPECT_EQ(readText(path), testing_support::nativeText(readText(INICONF_FIXTURES "/defaults.ini")));
      std::filesystem::remove(path);
    } else {
      EXPECT_EQ(status, CFG_ERR_NO_MEMORY);
      EXPECT_EQ(handle, nullptr);
      EXPECT_FALSE(std::filesystem::exists(path));
    }
    if (!reached) break;
    ++failures;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
