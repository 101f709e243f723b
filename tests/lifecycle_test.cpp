// SPDX-License-Identifier: MIT
// Opening and closing: when the file is written, and what it then holds.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "config/tool_access.h"
#include "config_fixture.h"
#include "ini_lines.h"

namespace {

using testing_support::ConfigTest;
using testing_support::FileFault;
using testing_support::readText;

// The complete text a save of the defaults must produce, read once before the tests run. It passes
// through nativeText because it is compared with the text of the saved file as a whole, not entry
// by entry.
const std::string kDefaults = testing_support::nativeText(readText(INICONF_FIXTURES "/defaults.ini"));
// The poll time of 250 differs from the default of 500, so a value read back tells whether it came
// from this file or from the defaults. The comment line shows whether a save keeps text that is no
// entry.
constexpr const char* kSmallConfig = "; kept as written\n[GPIB-CONFIG]\nSRQPollTime=250\n";

class Lifecycle : public ConfigTest {};

TEST_F(Lifecycle, OpenNeverOpensAnything) {
  for (const std::int32_t reserved : {0, 1, -1, INT_MAX, INT_MIN}) {
    // The variable starts as some non-null pointer, here the fixture's own address, so the null
    // check below proves that the call cleared it. It is never dereferenced.
    CfgHandle* handle = reinterpret_cast<CfgHandle*>(this);
    EXPECT_EQ(cfgOpen(reserved, &handle), CFG_ERR_OPEN);
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_EQ(cfgOpen(0, nullptr), CFG_ERR_OPEN);
  EXPECT_TRUE(dir_.list().empty());
}

TEST_F(Lifecycle, OpenIgnoresItsFirstArgumentAndRefusesANullVariable) {
  writeConfig(kSmallConfig);
  for (const std::int32_t reserved : {0, 1, -1, INT_MAX, INT_MIN}) {
    CfgHandle* handle = nullptr;
    ASSERT_EQ(cfgOpenIni(reserved, &handle), CFG_SUCCESS);
    std::uint32_t poll = 0;
    EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &poll), CFG_SUCCESS);
    EXPECT_EQ(poll, 250u);
    EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  }
  EXPECT_EQ(cfgOpenIni(0, nullptr), CFG_ERR_OPEN);
  // A null handle is refused with its own error code, so closing one by mistake is reported
  // instead of crashing.
  EXPECT_EQ(cfgClose(nullptr), CFG_ERR_INVALID_HANDLE);
}

// A handle opened on a missing file counts as changed from the start: closing it writes the
// defaults though nothing was set. The file is therefore compared only after cfgClose.
TEST_F(Lifecycle, AMissingFileStartsWithExactlyTheDefaults) {
  CfgHandle* handle = open();
  std::uint32_t poll = 0;
  std::uint32_t asyncCount = 0;
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &poll), CFG_SUCCESS);
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_MIN_ASYNC_COUNT, &asyncCount), CFG_SUCCESS);
  EXPECT_EQ(poll, 500u);
  EXPECT_EQ(asyncCount, 1024u);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  EXPECT_EQ(configText(), kDefaults);

  // The 109 entries of the defaults, each once, in the order they are set.
  using testing_support::entriesIn;
  using Entries = std::vector<std::string>;
  // The order here must match the file. The sum behind the 109 is 2 + 100 board flags in this
  // section, then 3, 3 and 1 in the other three.
  Entries gpib = {"SRQPollTime=500", "DisableIbListen=0"};
  for (int n = 0; n < 100; ++n) gpib.push_back("Board" + std::to_string(n) + "=1");
  const std::string saved = configText();
  EXPECT_EQ(testing_support::sectionsIn(saved),
            (Entries{"GPIB-CONFIG", "GPIB-VXI-CONFIG", "VISA-CONFIG", "PXI-CONFIG"}));
  EXPECT_EQ(entriesIn(saved, "GPIB-CONFIG"), gpib);
  EXPECT_EQ(entriesIn(saved, "GPIB-VXI-CONFIG"), (Entries{"DisableAutoFind=0", "StartDebug=0", "RetryAfterFailure=1"}));
  EXPECT_EQ(entriesIn(saved, "VISA-CONFIG"), (Entries{"RefreshFindList=0", "AlwaysRefresh=0", "MinAsyncCount=1024"}));
  EXPECT_EQ(entriesIn(saved, "PXI-CONFIG"), (Entries{"ShowRegisteredDevOnly=1"}));
}

TEST_F(Lifecycle, AnUnreadableFileGivesTheDefaultsAndIsNeverReplaced) {
  platform_.fault = FileFault::Read;
  writeConfig(kSmallConfig);
  CfgHandle* handle = open();
  // The fault is cleared before the close, so the CFG_ERR_SAVE below comes from what the handle
  // remembers of its failed read. Saving its defaults would replace settings that were never seen.
  platform_.fault = FileFault::None;
  std::uint32_t poll = 0;
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &poll), CFG_SUCCESS);
  EXPECT_EQ(poll, 500u);  // the defaults, for readers
  EXPECT_EQ(cfgClose(handle), CFG_ERR_SAVE);
  EXPECT_EQ(configText(), kSmallConfig);
}

// Running out of memory differs from other read failures: there is no handle holding defaults, so
// the open itself fails and nothing has to be closed.
TEST_F(Lifecycle, AFileTooLargeToHoldFailsTheOpenAndIsLeftAlone) {
  writeConfig(kSmallConfig);
  ageConfig();
  const auto before = configTime();
  platform_.fault = FileFault::ReadOutOfMemory;
  CfgHandle* handle = reinterpret_cast<CfgHandle*>(this);
  EXPECT_EQ(cfgOpenIni(0, &handle), CFG_ERR_NO_MEMORY);
  EXPECT_EQ(handle, nullptr);
  platform_.fault = FileFault::None;
  EXPECT_EQ(configTime(), before);
  EXPECT_EQ(configText(), kSmallConfig);
}

TEST_F(Lifecycle, ALoadedFileGetsNoDefaultsAndIsNotRewrittenWithoutASet) {
  writeConfig(kSmallConfig);
  ageConfig();
  // The time is taken after ageConfig and compared once the handle is closed. A rewrite with
  // identical text would pass the text check, and only the time would give it away.
  const auto before = configTime();
  CfgHandle* handle = open();
  // 9 is neither zero nor the default of 1024, so finding it unchanged shows that a successful get
  // of an absent key leaves the caller's variable alone. Callers must set it beforehand.
  std::uint32_t value = 9;
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_MIN_ASYNC_COUNT, &value), CFG_SUCCESS);
  EXPECT_EQ(value, 9u);  // no default behind an absent key
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  EXPECT_EQ(configTime(), before);
  EXPECT_EQ(configText(), kSmallConfig);
}

// Only a set that succeeds may mark the handle for saving. Refused item numbers and failed gets
// must leave it as loaded, so the close succeeds without touching the file.
TEST_F(Lifecycle, FailedSetsLeaveTheHandleUnmarked) {
  writeConfig(kSmallConfig);
  ageConfig();
  const auto before = configTime();
  CfgHandle* handle = open();
  for (const std::int32_t item : {0, 10, 13, 15, 29, 31, -1}) {
    EXPECT_EQ(cfgSetConfigItem(handle, item, 1u), CFG_ERR_INVALID_ITEM) << item;
  }
  std::uint32_t value = 0;
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_ADD_RESOURCE, &value), CFG_ERR_INVALID_ITEM);
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, nullptr), CFG_ERR_INVALID_ARG);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  EXPECT_EQ(configTime(), before);
}

TEST_F(Lifecycle, ASetOfTheSameValueStillRewritesTheFile) {
  // Lower-case names and blanks around the equals sign differ from the spelling the library writes
  // itself. The set must find this entry regardless of both, or it would add a second section or
  // key.
  const std::string text = "; kept as written\n[gpib-config]\nsrqPollTime = 250\n";
  writeConfig(text);
  ageConfig();
  const auto before = configTime();
  CfgHandle* handle = open();
  EXPECT_EQ(cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, 250u), CFG_SUCCESS);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  EXPECT_NE(configTime(), before);
  EXPECT_EQ(configText(), text);  // comments, spelling and spacing survive
}

TEST_F(Lifecycle, ATrialCopyHoldsTheHandlesChangesAndIsNeverSaved) {
  writeConfig(kSmallConfig);
  ageConfig();
  const auto before = configTime();
  CfgHandle* handle = open();
  // The handle now holds 300 while the file still holds 250. Reading 300 from the copy proves it
  // was made from the handle's unsaved state and not by loading the file again.
  ASSERT_EQ(cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, 300u), CFG_SUCCESS);
  CfgHandle* copy = nullptr;
  ASSERT_EQ(config::trialCopyOf(handle, &copy), config::Status::Ok);
  std::uint32_t value = 0;
  EXPECT_EQ(cfgGetConfigItem(copy, CFG_ITEM_SRQ_POLL_TIME, &value), CFG_SUCCESS);
  EXPECT_EQ(value, 300u);
  ASSERT_EQ(cfgSetConfigItem(copy, CFG_ITEM_SRQ_POLL_TIME, 400u), CFG_SUCCESS);
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &value), CFG_SUCCESS);
  EXPECT_EQ(value, 300u);  // the copy's sets are its own
  platform::IoError why;
  // The copy has a change pending, the 400, and closing it reports SaveFailed instead of writing.
  // The handle's own 300 is then dropped by discardConfig, so the file must still hold 250.
  EXPECT_EQ(config::closeConfig(copy, &why), config::Status::SaveFailed);
  config::discardConfig(handle);
  EXPECT_EQ(configTime(), before);
  EXPECT_EQ(configText(), kSmallConfig);
}

TEST_F(Lifecycle, AFailedSaveIsReportedAndLeavesTheOldFile) {
  for (const FileFault fault : {FileFault::Write, FileFault::Flush, FileFault::Rename, FileFault::MakeDirectories}) {
    writeConfig(kSmallConfig);
    CfgHandle* handle = open();
    EXPECT_EQ(cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, 1u), CFG_SUCCESS);
    // The fault starts only after the open and the set have succeeded, so the save is the step
    // that meets it. Each round writes the file anew and must end with the old text, whichever
    // stage of the save failed.
    platform_.fault = fault;
    EXPECT_EQ(cfgClose(handle), CFG_ERR_SAVE);
    platform_.fault = FileFault::None;
    EXPECT_EQ(configText(), kSmallConfig);
    // No temporary file is left; the lock file stays, as it always does.
    EXPECT_EQ(dir_.list("win95/Ambrel"), (std::vector<std::string>{".wrenfold.ini.lock", "wrenfold.ini"}));
  }
}

TEST_F(Lifecycle, ADirectoryThatCannotBeMadeFailsTheSaveOfANewFile) {
  CfgHandle* handle = open();  // missing: the defaults, to be saved
  platform_.fault = FileFault::MakeDirectories;
  EXPECT_EQ(cfgClose(handle), CFG_ERR_SAVE);
  platform_.fault = FileFault::None;
  // Not even the lock file appears, since the directory that would hold it could not be made.
  EXPECT_TRUE(dir_.list().empty());
}

TEST_F(Lifecycle, TwoHandlesOnOneFileBothKeepTheirChanges) {
  writeConfig(kSmallConfig);
  CfgHandle* first = open();
  CfgHandle* second = open();
  EXPECT_EQ(cfgSetConfigItem(first, CFG_ITEM_SRQ_POLL_TIME, 1u), CFG_SUCCESS);
  // The second handle changes another key and still holds the old poll time of 250. Its close must
  // apply just its own change to the file as the first close left it: writing its whole copy would
  // turn SRQPollTime=1 back into 250.
  EXPECT_EQ(cfgSetConfigItem(second, CFG_ITEM_START_DEBUG, 1u), CFG_SUCCESS);
  std::uint32_t poll = 0;
  EXPECT_EQ(cfgGetConfigItem(second, CFG_ITEM_SRQ_POLL_TIME, &poll), CFG_SUCCESS);
  EXPECT_EQ(poll, 250u);  // each handle reads its own copy
  EXPECT_EQ(cfgClose(first), CFG_SUCCESS);
  EXPECT_EQ(cfgClose(second), CFG_SUCCESS);
  EXPECT_EQ(configText(), "; kept as written\n[GPIB-CONFIG]\nSRQPollTime=1\n\n[GPIB-VXI-CONFIG]\nStartDebug=1\n");
}

TEST_F(Lifecycle, AFullReplacementAppliedToAFileAnotherProgramChangedKeepsItsLines) {
  writeConfig("[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=0\n");
  CfgHandle* first = open();
  CfgRsrcRecord r{};
  std::strcpy(r.name, "GPIB0::2::INSTR");
  r.enabled = 1;
  // The list only points at the record, so r has to stay alive until the set returns. Its zeroed
  // fields supply the Static0=0 expected below.
  CfgRsrcList list{1, &r};
  ASSERT_EQ(cfgSetConfigItem(first, CFG_ITEM_RESOURCES, &list), CFG_SUCCESS);
  // Meanwhile another program comments the table and changes a setting.
  writeConfig(
      "; bench 3\n[GPIB-CONFIG]\nSRQPollTime=7\n[GPIB-RSRC-ALIAS]\n; the meter\nNumOfResources=1\n"
      "Name0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=0\n");
  ASSERT_EQ(cfgClose(first), CFG_SUCCESS);
  // The replacement is applied to the file as it is at the close. Name0 changes from GPIB0::1 to
  // GPIB0::2 in place, while both comments and the poll time of 7 stay. The list covers every
  // table, so the TCPIP and alias sections, which have no entries, are added with counts of 0.
  EXPECT_EQ(configText(),
            "; bench 3\n[GPIB-CONFIG]\nSRQPollTime=7\n[GPIB-RSRC-ALIAS]\n; the meter\nNumOfResources=1\n"
            "Name0=GPIB0::2::INSTR\nEnabled0=1\nStatic0=0\n\n[TCPIP-RSRCS]\nSynchronizeAllSocket=0\n"
            "SynchronizeAllVxi11=1\nNumOfResources=0\n\n[ALIASES]\nNumAliases=0\n");
}

}  // namespace
