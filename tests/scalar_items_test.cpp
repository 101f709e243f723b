// SPDX-License-Identifier: MIT
// The scalar settings and the GPIB board flags.
#include <gtest/gtest.h>

#include "config_fixture.h"

namespace {

using testing_support::ConfigTest;
using testing_support::nativeText;

// Sets and gets numeric configuration items through a handle and checks both the values that come
// back and the exact text of the configuration file. A typical test writes the starting file,
// opens a handle, makes its calls, closes the handle and only then reads the text, so what it
// compares is the state after cfgClose. Plain settings go through a table that pairs each item
// code with its key, while board flags pack a board number and a flag into one 32-bit value. The
// remaining tests cover values that can't be read, lines already in the file and refused calls.
struct ScalarItem {
  std::int32_t item;
  const char* section;
  // Only labels a failed comparison; the expected file text is spelled out in the test, so a
  // changed key has to be changed there too.
  const char* key;
};

// Row order matters: row n, counted from 0, is given 4000000000 + n, and the order of sections and
// keys in the expected text follows from it. EnetConnectTmoSec is row 6, so it holds 4000000006,
// yet it stands third under [GPIB-CONFIG] because that section already exists by then. A new row
// in the middle shifts every later number.
const ScalarItem kScalarItems[] = {
    {CFG_ITEM_SRQ_POLL_TIME, "GPIB-CONFIG", "SRQPollTime"},
    {CFG_ITEM_DISABLE_IB_LISTEN, "GPIB-CONFIG", "DisableIbListen"},
    {CFG_ITEM_DISABLE_AUTO_FIND, "GPIB-VXI-CONFIG", "DisableAutoFind"},
    {CFG_ITEM_START_DEBUG, "GPIB-VXI-CONFIG", "StartDebug"},
    {CFG_ITEM_REFRESH_FIND_LIST, "VISA-CONFIG", "RefreshFindList"},
    {CFG_ITEM_ALWAYS_REFRESH, "VISA-CONFIG", "AlwaysRefresh"},
    {CFG_ITEM_ENET_CONNECT_TMO, "GPIB-CONFIG", "EnetConnectTmoSec"},
    {CFG_ITEM_MIN_ASYNC_COUNT, "VISA-CONFIG", "MinAsyncCount"},
    {CFG_ITEM_UNLOAD_PASSPORTS, "VISA-CONFIG", "UnloadPassports"},
    {CFG_ITEM_RETRY_AFTER_FAILURE, "GPIB-VXI-CONFIG", "RetryAfterFailure"},
    {CFG_ITEM_SYNC_ALL_SOCKET, "TCPIP-RSRCS", "SynchronizeAllSocket"},
    {CFG_ITEM_SYNC_ALL_VXI11, "TCPIP-RSRCS", "SynchronizeAllVxi11"},
    {CFG_ITEM_SHOW_REGISTERED_DEV_ONLY, "PXI-CONFIG", "ShowRegisteredDevOnly"},
};

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class ScalarItems : public ConfigTest {};

TEST_F(ScalarItems, EveryItemKeepsItsValueUnderItsKeyThroughCloseAndReopen) {
  writeConfig("");
  CfgHandle* handle = open();
  // Above 2147483647, so a value stored or parsed as a signed 32-bit number would show up; the
  // twelve increments still stay below the unsigned limit.
  std::uint32_t value = 4000000000u;
  for (const ScalarItem& s : kScalarItems) EXPECT_EQ(cfgSetConfigItem(handle, s.item, value++), CFG_SUCCESS);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  // Each section made by its first item, each key once, in decimal.
  EXPECT_EQ(configText(), nativeText("[GPIB-CONFIG]\n"
                                     "SRQPollTime=4000000000\n"
                                     "DisableIbListen=4000000001\n"
                                     "EnetConnectTmoSec=4000000006\n"
                                     "\n"
                                     "[GPIB-VXI-CONFIG]\n"
                                     "DisableAutoFind=4000000002\n"
                                     "StartDebug=4000000003\n"
                                     "RetryAfterFailure=4000000009\n"
                                     "\n"
                                     "[VISA-CONFIG]\n"
                                     "RefreshFindList=4000000004\n"
                                     "AlwaysRefresh=4000000005\n"
                                     "MinAsyncCount=4000000007\n"
                                     "UnloadPassports=4000000008\n"
                                     "\n"
                                     "[TCPIP-RSRCS]\n"
                                     "SynchronizeAllSocket=4000000010\n"
                                     "SynchronizeAllVxi11=4000000011\n"
                                     "\n"
                                     "[PXI-CONFIG]\n"
                                     "ShowRegisteredDevOnly=4000000012\n"));

  // A second handle, opened after the first is closed, so the values have to come back from the
  // file.
  handle = open();
  value = 4000000000u;
  for (const ScalarItem& s : kScalarItems) {
    // No expected value is 0, so a get that reports success without writing its result fails the
    // next check.
    std::uint32_t got = 0;
    EXPECT_EQ(cfgGetConfigItem(handle, s.item, &got), CFG_SUCCESS);
    EXPECT_EQ(got, value++) << s.key;
  }
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
}

TEST_F(ScalarItems, AnAbsentOrNonNumericKeyLeavesThePreset) {
  // One key is missing and the other holds a word; both gets still return CFG_SUCCESS, so the
  // return code doesn't tell a caller that the preset was kept.
  writeConfig("[GPIB-CONFIG]\nSRQPollTime=fast\n");
  CfgHandle* handle = open();
  std::uint32_t timeout = 7;
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_ENET_CONNECT_TMO, &timeout), CFG_SUCCESS);
  EXPECT_EQ(timeout, 7u);
  std::uint32_t poll = 8;
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &poll), CFG_SUCCESS);
  EXPECT_EQ(poll, 8u);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
}

TEST_F(ScalarItems, ABoardSetStoresOneWhenAnyHighBitIsSet) {
  // The low 16 bits pick the board and the high 16 are reduced to 0 or 1. 0x80000000 has board 0
  // and high half 0x8000, giving Board0=1; 0x0000FFFF has an empty high half, giving Board65535=0.
  const struct {
    std::uint32_t packed;
    const char* entry;
  } cases[] = {{0xFFFF0003u, "Board3=1"},
               {0x00010003u, "Board3=1"},
               {0x80000000u, "Board0=1"},
               {0x00000003u, "Board3=0"},
               {0x0000FFFFu, "Board65535=0"}};
  for (const auto& c : cases) {
    // A fresh empty file per case, so the text holds that case's entry alone.
    writeConfig("");
    CfgHandle* handle = open();
    EXPECT_EQ(cfgSetConfigItem(handle, CFG_ITEM_BOARD, c.packed), CFG_SUCCESS);
    EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
    EXPECT_EQ(configText(), nativeText("[GPIB-CONFIG]\n" + std::string(c.entry) + "\n")) << std::hex << c.packed;
  }
}

// Section and key match whatever their case. A changed value rewrites the line without its spaces,
// so " SRQPOLLTIME = 3" becomes "SRQPOLLTIME=9". The comparison is by value: "9" in quotes with a
// trailing tab already equals 9, and 0xFFFF0003 reduces to 1, which BOARD3 already holds.
TEST_F(ScalarItems, ASetKeepsTheFilesSpellingAndAnUnchangedValueItsLine) {
  // The key as the file spells it, wherever it stands in its section: the
  // first line, beside which a search starts; far down a section whose
  // lines fill their room; far down one with room for a new line.
  const struct {
    const char* file;
    std::int32_t item;
    std::uint32_t value;
    const char* expected;
  } cases[] = {
      {"[GPIB-CONFIG]\nsrqpolltime=3\n", CFG_ITEM_SRQ_POLL_TIME, 9, "[GPIB-CONFIG]\nsrqpolltime=9\n"},
      {"[GPIB-CONFIG]\nBoard0=1\nBoard1=1\nsrqpolltime=3\n", CFG_ITEM_SRQ_POLL_TIME, 9,
       "[GPIB-CONFIG]\nBoard0=1\nBoard1=1\nsrqpolltime=9\n"},
      {"[GPIB-CONFIG]\nBoard0=1\nBoard1=1\nsrqpolltime=3\n\n", CFG_ITEM_SRQ_POLL_TIME, 9,
       "[GPIB-CONFIG]\nBoard0=1\nBoard1=1\nsrqpolltime=9\n\n"},
      {"[gpib-config]\n SRQPOLLTIME = 3\n", CFG_ITEM_SRQ_POLL_TIME, 9, "[gpib-config]\nSRQPOLLTIME=9\n"},
      {"[GPIB-CONFIG]\nboard3=0\n", CFG_ITEM_BOARD, 0xFFFF0003u, "[GPIB-CONFIG]\nboard3=1\n"},
      // A set of the value the line holds leaves it as it is.
      {"[GPIB-CONFIG]\nSRQPollTime = 9\n", CFG_ITEM_SRQ_POLL_TIME, 9, "[GPIB-CONFIG]\nSRQPollTime = 9\n"},
      {"[GPIB-CONFIG]\nSRQPollTime=\"9\"\t\n", CFG_ITEM_SRQ_POLL_TIME, 9, "[GPIB-CONFIG]\nSRQPollTime=\"9\"\t\n"},
      {"[GPIB-CONFIG]\nBoard0=1\nBoard1=1\nBOARD3 =1\n", CFG_ITEM_BOARD, 0xFFFF0003u,
       "[GPIB-CONFIG]\nBoard0=1\nBoard1=1\nBOARD3 =1\n"},
  };
  for (const auto& c : cases) {
    writeConfig(c.file);
    CfgHandle* handle = open();
    EXPECT_EQ(cfgSetConfigItem(handle, c.item, c.value), CFG_SUCCESS);
    EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
    EXPECT_EQ(configText(), c.expected) << c.file;
  }
}

// The value is both input and output: its low 16 bits name the board, and the stored number is
// shifted left by 16 and ORed in. Board5=3 gives 0x00030000 | 5 = 0x00030005, so a get doesn't
// reduce the number to one bit as a set does. A board with no line counts as 1.
TEST_F(ScalarItems, ABoardGetOrsTheFlagIntoBit16AndKeepsTheOtherBits) {
  const struct {
    const char* file;
    std::uint32_t before;
    std::uint32_t after;
  } cases[] = {
      {"", 5u, 0x00010005u},                                    // unlisted: flagged
      {"[GPIB-CONFIG]\nBoard5=0\n", 5u, 5u},                    // listed clear
      {"[GPIB-CONFIG]\nBoard5=0\n", 0x00010005u, 0x00010005u},  // set bits stay
      {"[GPIB-CONFIG]\nBoard5=1\n", 0x80000005u, 0x80010005u},
      {"[GPIB-CONFIG]\nBoard5=3\n", 5u, 0x00030005u},  // the stored number, as it is
  };
  for (const auto& c : cases) {
    writeConfig(c.file);
    CfgHandle* handle = open();
    // A copy, because the get overwrites its input and the case is const.
    std::uint32_t value = c.before;
    EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_BOARD, &value), CFG_SUCCESS);
    EXPECT_EQ(value, c.after) << c.file;
    EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  }
}

TEST_F(ScalarItems, CallsWithoutAHandleOrACaseAreRefused) {
  std::uint32_t value = 0;
  EXPECT_EQ(cfgSetConfigItem(nullptr, CFG_ITEM_SRQ_POLL_TIME, 1u), CFG_ERR_INVALID_HANDLE);
  EXPECT_EQ(cfgGetConfigItem(nullptr, CFG_ITEM_SRQ_POLL_TIME, &value), CFG_ERR_INVALID_HANDLE);
  EXPECT_EQ(cfgSetConfigItem(nullptr, 99, 1u), CFG_ERR_INVALID_HANDLE);  // the handle is checked first
  writeConfig("");
  CfgHandle* handle = open();
  // Runs past both ends of the accepted codes, 1 to 30, to cover a negative code, zero and one too
  // large.
  for (std::int32_t item = -1; item <= 31; ++item) {
    // The two sets differ: 9 can be set but not read, and 10 to 13 can be read but not set.
    const bool settable =
        (item >= 1 && item <= 9) || item == 14 || item == 20 || (item >= 25 && item <= 28) || item == 30;
    const bool gettable =
        (item >= 1 && item <= 14 && item != 9) || item == 20 || (item >= 25 && item <= 28) || item == 30;
    // Accepted codes are skipped, not called, since a successful set could write a line and spoil
    // the empty-file check at the end.
    if (!settable) {
      EXPECT_EQ(cfgSetConfigItem(handle, item, 0u), CFG_ERR_INVALID_ITEM) << item;
    }
    if (!gettable) {
      EXPECT_EQ(cfgGetConfigItem(handle, item, &value), CFG_ERR_INVALID_ITEM) << item;
    }
  }
  // The item is valid here, so the refusal comes from the null output pointer.
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_BOARD, nullptr), CFG_ERR_INVALID_ARG);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  EXPECT_EQ(configText(), "");  // nothing was marked
}

// The new key goes after the section's last line, and the resource lines stay as they were:
// NumOfResources remains 1, since a setting isn't counted as a resource.
TEST_F(ScalarItems, TheTcpipSettingsLiveBesideTheTcpipEntries) {
  writeConfig("[TCPIP-RSRCS]\nNumOfResources=1\nName0=TCPIP0::h::INSTR\nEnabled0=1\n");
  CfgHandle* handle = open();
  EXPECT_EQ(cfgSetConfigItem(handle, CFG_ITEM_SYNC_ALL_SOCKET, 1u), CFG_SUCCESS);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
  EXPECT_EQ(configText(),
            "[TCPIP-RSRCS]\nNumOfResources=1\nName0=TCPIP0::h::INSTR\nEnabled0=1\nSynchronizeAllSocket=1\n");
}

}  // namespace
