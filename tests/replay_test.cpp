// SPDX-License-Identifier: MIT
// A save that finds the file changed since its handle loaded it: it loads
// it again and applies the handle's edits to it, through the item setter
// that made them, so that both programs' changes are in the file. Each case
// opens two handles on one file; the second saves first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/tool_access.h"
#include "config_fixture.h"
#include "list_edits.h"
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

TEST_F(Replay, ASerialResourceAddedAloneKeepsItsSettingsOverAnotherProgramsSave) {
  // Only an add, no list read or set before it: its record's serial block
  // is all the edit log has of the settings.
  writeConfig("[GPIB-CONFIG]\nSRQPollTime=500\n");
  CfgHandle* mine = open();
  CfgAsrlAttrs block = testing_support::serial("COM3", 19200, 7, 2, 20, 1);
  CfgRsrcRecord port = testing_support::record("ASRL3::INSTR", "probe", 1, 1);
  port.ifaceData.asrlAttrs = &block;
  ASSERT_EQ(cfgSetConfigItem(mine, CFG_ITEM_ADD_RESOURCE, &port), CFG_SUCCESS);
  block = CfgAsrlAttrs{};  // the caller's block may change after the set
  CfgHandle* theirs = open();
  ASSERT_EQ(cfgSetConfigItem(theirs, CFG_ITEM_SRQ_POLL_TIME, 250u), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(theirs), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(mine), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            "[GPIB-CONFIG]\nSRQPollTime=250\n"
            "\n[ALIASES]\nAlias0='probe','ASRL3::INSTR'\nNumAliases=1\n"
            "\n[ASRL-RSRC-ALIAS]\nName0=ASRL3::INSTR\nEnabled0=1\nStatic0=1\nSystemName0=COM3\n"
            "BaudRate0=19200\nDataBits0=7\nParity0=2\nStopBits0=20\nFlowCtrl0=1\nNumOfResources=1\n");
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

// Three GPIB resources, the first with the alias dmm, as the library
// writes them; `enabled` gives each one's flag and `aliases` the alias
// list's entries, in order.
std::string benchFile(const std::string& enabled, const std::vector<std::string>& aliases,
                      const std::string& srqPollTime = "500") {
  std::string text = "[GPIB-CONFIG]\nSRQPollTime=" + srqPollTime + "\n\n[GPIB-RSRC-ALIAS]\nNumOfResources=3\n";
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    text += "Name" + n + "=GPIB0::" + std::to_string(i + 1) + "::INSTR\nEnabled" + n + "=" + enabled[i] + "\nStatic" +
            n + "=0\n";
  }
  text += "\n[TCPIP-RSRCS]\nSynchronizeAllSocket=0\nSynchronizeAllVxi11=1\nNumOfResources=0\n\n[ALIASES]\n";
  text += "NumAliases=" + std::to_string(aliases.size()) + "\n";
  for (std::size_t i = 0; i < aliases.size(); ++i) text += "Alias" + std::to_string(i) + "=" + aliases[i] + "\n";
  return text;
}

const std::string kOne = "GPIB0::1::INSTR";
const std::string kTwo = "GPIB0::2::INSTR";
const std::string kThree = "GPIB0::3::INSTR";
const std::string kFrame = "VXI0::MEMACC";

TEST_F(Replay, AfterAMergeEveryAliasNamesOneResource) {
  // Two programs read the list at once and each writes back its own
  // change; the later close's placements win, and an alias it left alone
  // stays where the other put it.
  using testing_support::ListChange;
  using testing_support::moveAlias;
  const struct {
    const char* what;
    ListChange first;  // saved first
    ListChange later;  // saved last
    std::string enabled;
    std::vector<std::string> aliases;
  } cases[] = {
      {"both move it: the later close's wins",
       [](auto& l) { moveAlias(l, "dmm", kTwo); },
       [](auto& l) { moveAlias(l, "dmm", kThree); },
       "111",
       {"'dmm','GPIB0::3::INSTR'"}},
      {"both move it, the other way round",
       [](auto& l) { moveAlias(l, "dmm", kThree); },
       [](auto& l) { moveAlias(l, "dmm", kTwo); },
       "111",
       {"'dmm','GPIB0::2::INSTR'"}},
      {"an alias-only entry that loses it goes",
       [](auto& l) { moveAlias(l, "dmm", kFrame); },
       [](auto& l) { moveAlias(l, "dmm", kTwo); },
       "111",
       {"'dmm','GPIB0::2::INSTR'"}},
      {"a table entry that loses it keeps no alias",
       [](auto& l) { moveAlias(l, "dmm", kTwo); },
       [](auto& l) { moveAlias(l, "dmm", kFrame); },
       "111",
       {"'dmm','VXI0::MEMACC'"}},
      {"aliases that differ in case only are one",
       [](auto& l) { moveAlias(l, "DMM", kThree); },
       [](auto& l) { moveAlias(l, "dmm", kTwo); },
       "111",
       {"'dmm','GPIB0::2::INSTR'"}},
      {"an alias the later close left alone stays where it was moved",
       [](auto& l) { moveAlias(l, "dmm", kThree); },
       [](auto& l) { testing_support::setEnabled(l, kOne, 0); },
       "011",
       {"'dmm','GPIB0::3::INSTR'"}},
      {"an alias the later close left alone stays removed",
       [](auto& l) { testing_support::removeAlias(l, "dmm"); },
       [](auto& l) { testing_support::setEnabled(l, kOne, 0); },
       "011",
       {}},
      {"an alias the other gave to two loses both",
       [](auto& l) {
         moveAlias(l, "dmm", kThree);
         l.push_back(testing_support::record(kFrame, "dmm"));
         l.back().aliasOnly = 1;
       },
       [](auto& l) { moveAlias(l, "dmm", kTwo); },
       "111",
       {"'dmm','GPIB0::2::INSTR'"}},
      {"another alias given meanwhile stays",
       [](auto& l) { moveAlias(l, "meter", kThree); },
       [](auto& l) { moveAlias(l, "dmm", kTwo); },
       "111",
       {"'dmm','GPIB0::2::INSTR'", "'meter','GPIB0::3::INSTR'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeConfig(benchFile("111", {"'dmm','GPIB0::1::INSTR'"}));
    CfgHandle* later = open();
    CfgHandle* first = open();
    ASSERT_EQ(testing_support::editList(later, c.later), CFG_SUCCESS);
    ASSERT_EQ(testing_support::editList(first, c.first), CFG_SUCCESS);
    ASSERT_EQ(cfgClose(first), CFG_SUCCESS);
    ASSERT_EQ(cfgClose(later), CFG_SUCCESS);
    EXPECT_EQ(configText(), benchFile(c.enabled, c.aliases));
  }
}

TEST_F(Replay, AnAliasTakenAwayStaysAwayWhateverRecordTheOtherListHoldsItIn) {
  // GPIB0::1 has two aliases: a list holds the first as its record's alias
  // and the second as an alias-only record. Once a program takes the first
  // away, its list holds the second as the record's alias; what either
  // program did to the second still holds.
  using testing_support::ListChange;
  using testing_support::moveAlias;
  using testing_support::removeAlias;
  const auto takeDmm = [](auto& l) { removeAlias(l, "dmm"); };
  const struct {
    const char* what;
    ListChange first;  // saved first
    ListChange later;  // saved last
    std::string enabled;
    std::vector<std::string> aliases;
  } cases[] = {
      {"the later took the second away", takeDmm, [](auto& l) { removeAlias(l, "meter"); }, "111", {}},
      {"the later took the second away and changed the resource",
       takeDmm,
       [](auto& l) {
         removeAlias(l, "meter");
         testing_support::setEnabled(l, kOne, 0);
       },
       "011",
       {}},
      {"the first took both away, the later the first",
       [](auto& l) { removeAlias(removeAlias(l, "dmm"), "meter"); },
       takeDmm,
       "111",
       {}},
      {"the later moved the second",
       takeDmm,
       [](auto& l) { moveAlias(l, "meter", kTwo); },
       "111",
       {"'meter','GPIB0::2::INSTR'"}},
      {"the later moved the first",
       takeDmm,
       [](auto& l) { moveAlias(l, "dmm", kTwo); },
       "111",
       {"'meter','GPIB0::1::INSTR'", "'dmm','GPIB0::2::INSTR'"}},
      {"the later left the second alone",
       takeDmm,
       [](auto& l) { testing_support::setEnabled(l, kOne, 0); },
       "011",
       {"'meter','GPIB0::1::INSTR'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeConfig(benchFile("111", {"'dmm','GPIB0::1::INSTR'", "'meter','GPIB0::1::INSTR'"}));
    CfgHandle* later = open();
    CfgHandle* first = open();
    ASSERT_EQ(testing_support::editList(later, c.later), CFG_SUCCESS);
    ASSERT_EQ(testing_support::editList(first, c.first), CFG_SUCCESS);
    ASSERT_EQ(cfgClose(first), CFG_SUCCESS);
    ASSERT_EQ(cfgClose(later), CFG_SUCCESS);
    EXPECT_EQ(configText(), benchFile(c.enabled, c.aliases));
  }

  // An alias of a name no table holds, whose table entry another program
  // adds meanwhile: the alias this handle took away stays away.
  const std::string withScope = benchFile("111", {"'dmm','GPIB0::1::INSTR'", "'scope','GPIB0::9::INSTR'"});
  writeConfig(withScope);
  CfgHandle* mine = open();
  ASSERT_NO_FATAL_FAILURE(anotherProgramAdds("GPIB0::9::INSTR"));
  ASSERT_EQ(testing_support::editList(mine, [](auto& l) { removeAlias(l, "scope"); }), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(mine), CFG_SUCCESS);
  EXPECT_EQ(configText(), edited(benchFile("111", {"'dmm','GPIB0::1::INSTR'"}),
                                 {{"NumOfResources=3\n", "NumOfResources=4\n"},
                                  {"Static2=0\n", "Static2=0\nName3=GPIB0::9::INSTR\nEnabled3=1\nStatic3=0\n"}}));
}

TEST_F(Replay, AnotherProgramsEntriesThatNoListCouldHoldAreKept) {
  // Item 9 takes any name, and a person may type one into the file: such
  // entries stay as they are beside this handle's changes, whichever
  // program closes first.
  const auto disableTheFirst = [](CfgHandle* mine) {
    ASSERT_EQ(testing_support::editList(mine, [](auto& l) { testing_support::setEnabled(l, kOne, 0); }), CFG_SUCCESS);
    ASSERT_EQ(cfgSetConfigItem(mine, CFG_ITEM_SRQ_POLL_TIME, 250u), CFG_SUCCESS);
  };
  const CfgRsrcRecord scope = testing_support::record("myScope", "scope");
  const std::string withScope = benchFile("011", {"'dmm','GPIB0::1::INSTR'", "'scope','myScope'"}, "250");
  for (const bool mineLast : {true, false}) {
    SCOPED_TRACE(mineLast ? "this handle closes last" : "this handle closes first");
    writeConfig(benchFile("111", {"'dmm','GPIB0::1::INSTR'"}));
    CfgHandle* mine = open();
    CfgHandle* theirs = open();
    ASSERT_EQ(cfgSetConfigItem(theirs, CFG_ITEM_ADD_RESOURCE, &scope), CFG_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(disableTheFirst(mine));
    ASSERT_EQ(cfgClose(mineLast ? theirs : mine), CFG_SUCCESS);
    ASSERT_EQ(cfgClose(mineLast ? mine : theirs), CFG_SUCCESS);
    EXPECT_EQ(configText(), withScope);
  }

  // So are this handle's own: an alias item 9 took after its list change.
  writeConfig(benchFile("111", {"'dmm','GPIB0::1::INSTR'"}));
  CfgHandle* mine = open();
  CfgHandle* theirs = open();
  ASSERT_EQ(cfgSetConfigItem(theirs, CFG_ITEM_SRQ_POLL_TIME, 250u), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(theirs), CFG_SUCCESS);
  ASSERT_EQ(testing_support::editList(mine, [](auto& l) { testing_support::setEnabled(l, kOne, 0); }), CFG_SUCCESS);
  ASSERT_EQ(cfgSetConfigItem(mine, CFG_ITEM_ADD_RESOURCE, &scope), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(mine), CFG_SUCCESS);
  EXPECT_EQ(configText(), withScope);

  // A name typed into the table while the handle was open, with and
  // without its other keys, stays in its table.
  for (const char* typed : {"Name3=GPIB0::5:INSTR\nEnabled3=1\nStatic3=0\n", "Name3=GPIB0::5:INSTR\n"}) {
    SCOPED_TRACE(typed);
    const std::string before = benchFile("111", {"'dmm','GPIB0::1::INSTR'"});
    writeConfig(before);
    CfgHandle* mine = open();
    writeConfig(edited(
        before, {{"NumOfResources=3\n", "NumOfResources=4\n"}, {"Static2=0\n", std::string("Static2=0\n") + typed}}));
    ASSERT_NO_FATAL_FAILURE(disableTheFirst(mine));
    ASSERT_EQ(cfgClose(mine), CFG_SUCCESS);
    // An entry is written whole: the keys the table's entries have, with
    // the values the reader took for missing ones.
    const std::string enabled = std::string(typed).find("Enabled3=1") != std::string::npos ? "1" : "0";
    EXPECT_EQ(configText(),
              edited(benchFile("011", {"'dmm','GPIB0::1::INSTR'"}, "250"),
                     {{"NumOfResources=3\n", "NumOfResources=4\n"},
                      {"Static2=0\n", "Static2=0\nName3=GPIB0::5:INSTR\nEnabled3=" + enabled + "\nStatic3=0\n"}}));
  }
}

}  // namespace
