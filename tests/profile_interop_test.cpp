// SPDX-License-Identifier: MIT
// Other Windows programs read the file with the profile functions, and
// write it with them: both ways give the same values.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "config/handle.h"
#include "config/tool_access.h"
#include "iniconf.h"
#include "records.h"
#include "temp_dir.h"

namespace {

using testing_support::record;

// Reads one string as another Windows program would. The default "<absent>" keeps a missing key
// apart from a key with an empty value, and a value longer than 511 characters would come back cut
// off.
std::string profileString(const std::string& file, const char* section, const char* key) {
  char buffer[512] = {};
  GetPrivateProfileStringA(section, key, "<absent>", buffer, sizeof buffer, file.c_str());
  return buffer;
}

// Both tests work on one file in a temporary directory: one writes with the library and reads with
// the profile functions, the other the reverse.
class ProfileInterop : public ::testing::Test {
 protected:
  testing_support::TempDir dir_;
  // Must stay below dir_, which its initializer uses. The path has to be a full one, because the
  // profile functions look for a bare file name in the Windows directory.
  std::string file_ = dir_.path() + "\\wrenfold.ini";
};

TEST_F(ProfileInterop, TheProfileFunctionsReadWhatTheLibraryWrote) {
  CfgHandle* handle = nullptr;
  ASSERT_EQ(config::openConfigAt(file_.c_str(), &handle), config::Status::Ok);  // missing: the defaults
  ASSERT_EQ(cfgSetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, 250u), CFG_SUCCESS);
  // The record only points to this block, so it must live until the record has been added.
  CfgAsrlAttrs serial = testing_support::serial("  COM1", 19200);
  CfgRsrcRecord asrl = record("ASRL1::INSTR", "", 1, 1);
  asrl.ifaceData.asrlAttrs = &serial;
  const CfgRsrcRecord gpib = record("GPIB0::1::INSTR", "dmm", 1, 0);
  ASSERT_EQ(cfgSetConfigItem(handle, CFG_ITEM_ADD_RESOURCE, &gpib), CFG_SUCCESS);
  ASSERT_EQ(cfgSetConfigItem(handle, CFG_ITEM_ADD_RESOURCE, &asrl), CFG_SUCCESS);
  ASSERT_EQ(cfgClose(handle), CFG_SUCCESS);

  // The profile reads start after cfgClose, when the edits must be in the file. The default of -1
  // matches no expected value, so a missing key fails the check.
  EXPECT_EQ(GetPrivateProfileIntA("GPIB-CONFIG", "SRQPollTime", -1, file_.c_str()), 250);
  // The test never sets MinAsyncCount or Board99; they are there because opening a missing file
  // starts from the defaults.
  EXPECT_EQ(GetPrivateProfileIntA("VISA-CONFIG", "MinAsyncCount", -1, file_.c_str()), 1024);
  EXPECT_EQ(GetPrivateProfileIntA("GPIB-CONFIG", "Board99", -1, file_.c_str()), 1);
  EXPECT_EQ(profileString(file_, "GPIB-RSRC-ALIAS", "Name0"), "GPIB0::1::INSTR");
  EXPECT_EQ(GetPrivateProfileIntA("GPIB-RSRC-ALIAS", "Enabled0", -1, file_.c_str()), 1);
  EXPECT_EQ(GetPrivateProfileIntA("ASRL-RSRC-ALIAS", "BaudRate0", -1, file_.c_str()), 19200);
  // Leading blanks survive through the double quotes that both sides remove.
  EXPECT_EQ(profileString(file_, "ASRL-RSRC-ALIAS", "SystemName0"), "  COM1");
  // The profile functions drop an alias entry's outer single quotes.
  EXPECT_EQ(profileString(file_, "ALIASES", "Alias0"), "dmm','GPIB0::1::INSTR");
}

TEST_F(ProfileInterop, TheLibraryReadsWhatTheProfileFunctionsWrote) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } entries[] = {
      {"GPIB-CONFIG", "SRQPollTime", "750"},
      {"GPIB-CONFIG", "Board3", "0"},
      {"TCPIP-RSRCS", "NumOfResources", "1"},
      {"TCPIP-RSRCS", "Name0", "TCPIP0::10.0.0.5::inst0::INSTR"},
      {"TCPIP-RSRCS", "Enabled0", "1"},
      {"ALIASES", "NumAliases", "1"},
      {"ALIASES", "Alias0", "'scope','TCPIP0::10.0.0.5::inst0::INSTR'"},
  };
  // Each call writes one key straight to the file, with no handle open. The alias value carries
  // its own single quotes, since these functions add none.
  for (const auto& e : entries) ASSERT_TRUE(WritePrivateProfileStringA(e.section, e.key, e.value, file_.c_str()));
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file_.c_str());  // flush the profile cache

  CfgHandle* handle = nullptr;
  ASSERT_EQ(config::openConfigAt(file_.c_str(), &handle), config::Status::Ok);
  std::uint32_t poll = 0;
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &poll), CFG_SUCCESS);
  EXPECT_EQ(poll, 750u);
  std::uint32_t board = 3;
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_BOARD, &board), CFG_SUCCESS);
  EXPECT_EQ(board, 3u);
  // The TCPIP table itself holds no alias. "scope" comes from the ALIASES section, matched by the
  // resource name.
  const auto tcpip = testing_support::getList(handle, CFG_ITEM_TCPIP_RESOURCES);
  ASSERT_EQ(tcpip.records.size(), 1u);
  EXPECT_STREQ(tcpip.records[0].name, "TCPIP0::10.0.0.5::inst0::INSTR");
  EXPECT_STREQ(tcpip.records[0].alias, "scope");
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
}

}  // namespace
