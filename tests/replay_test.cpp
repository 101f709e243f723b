// SPDX-License-Identifier: MIT
// A save that finds the file changed since its handle loaded it: it loads
// it again and applies the handle's edits to it, through the item setter
// that made them, so that both programs' changes are in the file. Each case
// opens two handles on one file; the second saves first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/tool_access.h"
#include "config_fixture.h"
#include "records.h"
#include "text_edits.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

using testing_support::ConfigTest;
using testing_support::edited;
using testing_support::FileFault;
using testing_support::nativeText;
using testing_support::readText;

class Replay : public ConfigTest {
 protected:
  // Another program, on a handle of its own, adds a resource and saves.
  void anotherProgramAdds(const char* name) {
    CfgHandle* theirs = open();
    const CfgRsrcRecord added = testing_support::record(name);
    ASSERT_EQ(cfgSetConfigItem(theirs, CFG_ITEM_ADD_RESOURCE, &added), CFG_SUCCESS);
    ASSERT_EQ(cfgClose(theirs), CFG_SUCCESS);
  }
};

#if !defined(_WIN32)
constexpr const char* kBoards = "[GPIB-CONFIG]\nBoard3=1\nBoard4=1\n";

TEST_F(Replay, AChangeThatKeepsTheFilesSizeDateAndIdentityIsSeen) {
  // The other program's save rewrites the file in place, and its date is
  // set back as it was: only the bytes tell that it changed.
  writeConfig(kBoards);
  struct stat loaded {};
  ASSERT_EQ(::stat(configPath().c_str(), &loaded), 0);
  CfgHandle* mine = open();
  CfgHandle* theirs = open();
  ASSERT_EQ(cfgSetConfigItem(theirs, CFG_ITEM_BOARD, 3u), CFG_SUCCESS);
  platform_.fault = FileFault::CreateTemp;
  ASSERT_EQ(cfgClose(theirs), CFG_SUCCESS);
  platform_.fault = FileFault::None;
  const struct timespec times[2] = {loaded.st_atim, loaded.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, configPath().c_str(), times, 0), 0);
  struct stat changed {};
  ASSERT_EQ(::stat(configPath().c_str(), &changed), 0);
  ASSERT_EQ(changed.st_ino, loaded.st_ino);
  ASSERT_EQ(changed.st_size, loaded.st_size);

  ASSERT_EQ(cfgSetConfigItem(mine, CFG_ITEM_BOARD, 4u), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(mine), CFG_SUCCESS);
  EXPECT_EQ(configText(), "[GPIB-CONFIG]\nBoard3=0\nBoard4=0\n");
}
#endif

TEST_F(Replay, AnotherProgramsTcpipSettingsAndSerialBlocksSurvive) {
  writeConfig("[TCPIP-RSRCS]\nSynchronizeAllSocket=0\nSynchronizeAllVxi11=1\nNumOfResources=0\n");
  CfgHandle* mine = open();
  CfgHandle* theirs = open();
  ASSERT_EQ(cfgSetConfigItem(theirs, CFG_ITEM_SYNC_ALL_SOCKET, 5u), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(theirs), CFG_SUCCESS);

  // A full list read and changed, and a serial resource added after it.
  ASSERT_EQ(testing_support::getList(mine, CFG_ITEM_RESOURCES).status, CFG_ERR_NO_RESOURCES);
  ASSERT_EQ(testing_support::setList(mine, {testing_support::record("TCPIP0::h::INSTR", "scope")}), CFG_SUCCESS);
  CfgAsrlAttrs block = testing_support::serial("COM3", 19200, 7, 2, 20, 1);
  CfgRsrcRecord port = testing_support::record("ASRL3::INSTR", "", 1, 1);
  port.ifaceData.asrlAttrs = &block;
  ASSERT_EQ(cfgSetConfigItem(mine, CFG_ITEM_ADD_RESOURCE, &port), CFG_SUCCESS);
  block.baudRate = 1;  // the caller's block may change after the set
  ASSERT_EQ(cfgClose(mine), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            "[TCPIP-RSRCS]\nSynchronizeAllSocket=5\nSynchronizeAllVxi11=1\nNumOfResources=1\n"
            "Name0=TCPIP0::h::INSTR\nEnabled0=1\n"
            "\n[ASRL-RSRC-ALIAS]\nName0=ASRL3::INSTR\nEnabled0=1\nStatic0=1\nSystemName0=COM3\n"
            "BaudRate0=19200\nDataBits0=7\nParity0=2\nStopBits0=20\nFlowCtrl0=1\nNumOfResources=1\n"
            "\n[ALIASES]\nAlias0='scope','TCPIP0::h::INSTR'\nNumAliases=1\n");
}

TEST_F(Replay, AMergedListKeepsTheSerialSettingsOfEveryList) {
  // A serial resource that neither program changed comes from the file as
  // the other program saved it; one this handle changed from its own list.
  writeConfig(
      "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::22::INSTR\nEnabled0=1\nStatic0=1\n"
      "\n[ASRL-RSRC-ALIAS]\nNumOfResources=2\n"
      "Name0=ASRL1::INSTR\nEnabled0=1\nStatic0=1\nSystemName0=/dev/ttyS0\nBaudRate0=115200\nDataBits0=8\n"
      "Parity0=1\nStopBits0=15\nFlowCtrl0=1\n"
      "Name1=ASRL2::INSTR\nEnabled1=1\nStatic1=1\nSystemName1=COM2\nBaudRate1=9600\nDataBits1=7\n"
      "Parity1=2\nStopBits1=20\nFlowCtrl1=2\n");
  CfgHandle* mine = open();
  ASSERT_NO_FATAL_FAILURE(anotherProgramAdds("GPIB0::7::INSTR"));

  testing_support::ListResult read = testing_support::getList(mine, CFG_ITEM_RESOURCES);
  ASSERT_EQ(read.status, CFG_SUCCESS);
  ASSERT_EQ(read.records.size(), 3u);
  CfgAsrlAttrs second = *read.records[2].ifaceData.asrlAttrs;
  second.baudRate = 19200;
  std::vector<CfgRsrcRecord> kept = {read.records[1], read.records[2]};  // GPIB0::22::INSTR removed
  kept[1].ifaceData.asrlAttrs = &second;
  ASSERT_EQ(testing_support::setList(mine, kept), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(mine), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::7::INSTR\nEnabled0=1\nStatic0=0\n"
            "\n[ASRL-RSRC-ALIAS]\nNumOfResources=2\n"
            "Name0=ASRL1::INSTR\nEnabled0=1\nStatic0=1\nSystemName0=/dev/ttyS0\nBaudRate0=115200\nDataBits0=8\n"
            "Parity0=1\nStopBits0=15\nFlowCtrl0=1\n"
            "Name1=ASRL2::INSTR\nEnabled1=1\nStatic1=1\nSystemName1=COM2\nBaudRate1=19200\nDataBits1=7\n"
            "Parity1=2\nStopBits1=20\nFlowCtrl1=2\n"
            "\n[TCPIP-RSRCS]\nSynchronizeAllSocket=0\nSynchronizeAllVxi11=1\nNumOfResources=0\n"
            "\n[ALIASES]\nNumAliases=0\n");
}

TEST_F(Replay, AListChangedFirstIsMergedAgainstTheFileAsItWasLoaded) {
  // The list as this handle saw it is the file it loaded, byte order mark,
  // CR LF line ends, comment and missing last line end and all.
  writeConfig(
      "\xEF\xBB\xBF[GPIB-RSRC-ALIAS]\r\nNumOfResources=2\r\n; kept\r\nName0=GPIB0::1::INSTR\r\nEnabled0=1\r\n"
      "Static0=1\r\nName1=GPIB0::2::INSTR\r\nEnabled1=1\r\nStatic1=1");
  CfgHandle* mine = open();
  ASSERT_NO_FATAL_FAILURE(anotherProgramAdds("GPIB0::3::INSTR"));

  testing_support::ListResult read = testing_support::getList(mine, CFG_ITEM_RESOURCES);
  ASSERT_EQ(read.status, CFG_SUCCESS);
  ASSERT_EQ(read.records.size(), 2u);
  ASSERT_EQ(testing_support::setList(mine, {read.records[1]}), CFG_SUCCESS);  // GPIB0::1::INSTR removed
  ASSERT_EQ(cfgClose(mine), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            "\xEF\xBB\xBF[GPIB-RSRC-ALIAS]\r\nNumOfResources=2\r\n; kept\r\nName0=GPIB0::2::INSTR\r\nEnabled0=1\r\n"
            "Static0=1\r\nName1=GPIB0::3::INSTR\r\nEnabled1=1\r\nStatic1=0\r\n"
            "\r\n[TCPIP-RSRCS]\r\nSynchronizeAllSocket=0\r\nSynchronizeAllVxi11=1\r\nNumOfResources=0\r\n"
            "\r\n[ALIASES]\r\nNumAliases=0\r\n");
}

TEST_F(Replay, AFileDeletedMeanwhileComesBackWithTheDefaultsAndTheChanges) {
  writeConfig("[GPIB-CONFIG]\nSRQPollTime=250\n");
  CfgHandle* mine = open();
  ASSERT_EQ(cfgSetConfigItem(mine, CFG_ITEM_SRQ_POLL_TIME, 7u), CFG_SUCCESS);
  std::filesystem::remove(configPath());
  ASSERT_EQ(cfgClose(mine), CFG_SUCCESS);
  const std::string defaults = nativeText(readText(INICONF_FIXTURES "/defaults.ini"));
  const std::string from = "SRQPollTime=500";
  ASSERT_NE(defaults.find(from), std::string::npos);
  EXPECT_EQ(configText(), edited(defaults, {{from, "SRQPollTime=7"}}));
}

TEST_F(Replay, AListNeverReadIsWrittenWhole) {
  writeConfig("[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=0\n");
  CfgHandle* mine = open();
  ASSERT_NO_FATAL_FAILURE(anotherProgramAdds("GPIB0::2::INSTR"));
  ASSERT_EQ(testing_support::setList(mine, {testing_support::record("GPIB0::5::INSTR")}), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(mine), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::5::INSTR\nEnabled0=1\nStatic0=0\n"
            "\n[TCPIP-RSRCS]\nSynchronizeAllSocket=0\nSynchronizeAllVxi11=1\nNumOfResources=0\n"
            "\n[ALIASES]\nNumAliases=0\n");
}

TEST_F(Replay, AnEditThatCannotBeAppliedFailsTheSaveAndLeavesTheFile) {
  // The other program's file holds a name that no list can hold: the
  // handle's list cannot be applied to it.
  writeConfig("[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::1::INSTR\n");
  CfgHandle* mine = open();
  const std::string theirs = "[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::1::INSTR\nName1=not a name\n";
  writeConfig(theirs);
  ASSERT_EQ(testing_support::getList(mine, CFG_ITEM_RESOURCES).status, CFG_SUCCESS);
  ASSERT_EQ(testing_support::setList(mine, {testing_support::record("GPIB0::2::INSTR")}), CFG_SUCCESS);
  platform::IoError why;
  EXPECT_EQ(config::closeConfig(mine, &why), config::Status::SaveFailed);
  EXPECT_EQ(why.step, "replay");
  EXPECT_EQ(configText(), theirs);
}

}  // namespace
