// SPDX-License-Identifier: MIT
// Classifying resource names, through the exported function and the quick
// way that a record's name takes on a list set.
#include "rsrcname/rsrc_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iniconf.h"

namespace {

struct NameCase {
  std::string name;
  std::uint32_t type;
};

const NameCase kNames[] = {
    // GPIB
    {"GPIB0::1::INSTR", CFG_RSRC_GPIB},
    {"gpib::1", CFG_RSRC_GPIB},
    {"GPIB0::1::0", CFG_RSRC_GPIB},
    {"GPIB127::30::30::INSTR", CFG_RSRC_GPIB},
    {"GPIB0::31::INSTR", CFG_RSRC_INVALID},
    {"GPIB0::1::31", CFG_RSRC_INVALID},
    {"GPIB0::01::INSTR", CFG_RSRC_INVALID},  // a leading zero is left behind
    {"GPIB128::1::INSTR", CFG_RSRC_INVALID},
    {"GPIB0::1::INSTRX", CFG_RSRC_INVALID},
    {"GPIB0::", CFG_RSRC_INVALID},
    {"GPIB0::+1", CFG_RSRC_INVALID},
    // GPIB: each number at 0, 9, 10, 99, 100 and past its largest
    {"GPIB::0", CFG_RSRC_GPIB},
    {"GPIB9::9::INSTR", CFG_RSRC_GPIB},
    {"GPIB10::10", CFG_RSRC_GPIB},
    {"GPIB99::30::INSTR", CFG_RSRC_GPIB},
    {"GPIB100::1", CFG_RSRC_GPIB},
    {"GPIB0::30::INSTR", CFG_RSRC_GPIB},
    {"GPIB0::99", CFG_RSRC_INVALID},
    {"GPIB0::100::INSTR", CFG_RSRC_INVALID},
    {"GPIB0::1::9::INSTR", CFG_RSRC_GPIB},
    {"GPIB0::1::10", CFG_RSRC_GPIB},
    {"GPIB0::1::30::INSTR", CFG_RSRC_GPIB},
    {"GPIB0::10::10::INSTR", CFG_RSRC_GPIB},
    {"GPIB0::1::99", CFG_RSRC_INVALID},
    {"GPIB0::1::100::INSTR", CFG_RSRC_INVALID},
    {"GPIB0::1::", CFG_RSRC_INVALID},
    // GPIB: leading zeros, and numbers past 16 bits (65536 reads as 0, 65566
    // as 30) leave digits behind
    {"GPIB00::1", CFG_RSRC_INVALID},
    {"GPIB0::1::01", CFG_RSRC_INVALID},
    {"GPIB0::1::010", CFG_RSRC_INVALID},
    {"GPIB65536::1", CFG_RSRC_INVALID},
    {"GPIB0::65535", CFG_RSRC_INVALID},
    {"GPIB0::65536", CFG_RSRC_INVALID},
    {"GPIB0::65537::INSTR", CFG_RSRC_INVALID},
    {"GPIB0::1::65536", CFG_RSRC_INVALID},
    {"GPIB0::1::65566", CFG_RSRC_INVALID},
    // GPIB-VXI
    {"GPIB-VXI1::24::INSTR", CFG_RSRC_GPIB_VXI},
    {"GPIB-VXI::255", CFG_RSRC_GPIB_VXI},
    {"GPIB-VXI::MEMACC", CFG_RSRC_GPIB_VXI_MEMACC},
    {"gpib-vxi3::memacc", CFG_RSRC_GPIB_VXI_MEMACC},
    {"GPIB-VXI0::256", CFG_RSRC_INVALID},
    {"GPIB-VXI128::1", CFG_RSRC_INVALID},
    {"GPIB-VXI0::0", CFG_RSRC_GPIB_VXI},
    {"GPIB-VXI9::9::INSTR", CFG_RSRC_GPIB_VXI},
    {"GPIB-VXI10::10", CFG_RSRC_GPIB_VXI},
    {"GPIB-VXI99::99::INSTR", CFG_RSRC_GPIB_VXI},
    {"GPIB-VXI100::100", CFG_RSRC_GPIB_VXI},
    {"GPIB-VXI127::255::INSTR", CFG_RSRC_GPIB_VXI},
    {"GPIB-VXI127::MEMACC", CFG_RSRC_GPIB_VXI_MEMACC},
    {"GPIB-VXI128::MEMACC", CFG_RSRC_INVALID},
    {"GPIB-VXI01::1", CFG_RSRC_INVALID},
    {"GPIB-VXI0::010", CFG_RSRC_INVALID},
    {"GPIB-VXI65536::1", CFG_RSRC_INVALID},
    {"GPIB-VXI0::65535", CFG_RSRC_INVALID},
    {"GPIB-VXI0::65791", CFG_RSRC_INVALID},  // reads as 255, digits left behind
    // VXI
    {"VXI0::1::INSTR", CFG_RSRC_VXI},
    {"VXI::511", CFG_RSRC_VXI},
    {"VXI1::1::INSTR", CFG_RSRC_INVALID},
    {"VXI00::1", CFG_RSRC_INVALID},
    {"VXI0::MEMACC", CFG_RSRC_VXI_MEMACC},
    {"VXI::MEMACC", CFG_RSRC_VXI_MEMACC},
    {"VXI0::MEMACC::INSTR", CFG_RSRC_INVALID},
    {"VXI0::512::INSTR", CFG_RSRC_INVALID},
    {"VXI0::0", CFG_RSRC_VXI},
    {"VXI::9::INSTR", CFG_RSRC_VXI},
    {"VXI0::10", CFG_RSRC_VXI},
    {"VXI0::99::INSTR", CFG_RSRC_VXI},
    {"VXI0::100", CFG_RSRC_VXI},
    {"VXI0::511::INSTR", CFG_RSRC_VXI},
    {"VXI9::1", CFG_RSRC_INVALID},
    {"VXI0::0511", CFG_RSRC_INVALID},
    {"VXI0::010", CFG_RSRC_INVALID},
    {"VXI65536::1", CFG_RSRC_INVALID},  // board read as 0 from five digits
    {"VXI0::65535", CFG_RSRC_INVALID},
    {"VXI0::65536", CFG_RSRC_INVALID},
    {"VXI0::66047", CFG_RSRC_INVALID},  // reads as 511, digits left behind
    // ASRL
    {"ASRL1::INSTR", CFG_RSRC_ASRL},
    {"ASRL256", CFG_RSRC_ASRL},
    {"asrl10::instr", CFG_RSRC_ASRL},
    {"ASRL0::INSTR", CFG_RSRC_INVALID},
    {"ASRL257::INSTR", CFG_RSRC_INVALID},
    {"ASRL::INSTR", CFG_RSRC_INVALID},
    {"ASRL 1", CFG_RSRC_INVALID},  // the blank is read past but not advanced over
    {"ASRL9", CFG_RSRC_ASRL},
    {"ASRL99::INSTR", CFG_RSRC_ASRL},
    {"ASRL100", CFG_RSRC_ASRL},
    {"ASRL01", CFG_RSRC_INVALID},
    {"ASRL0256", CFG_RSRC_INVALID},
    {"ASRL65535", CFG_RSRC_INVALID},
    {"ASRL65536", CFG_RSRC_INVALID},
    {"ASRL65537", CFG_RSRC_INVALID},  // reads as 1, digits left behind
    {"ASRL65792", CFG_RSRC_INVALID},  // reads as 256, digits left behind
    // TCPIP
    {"TCPIP0::10.0.0.5::INSTR", CFG_RSRC_TCPIP},
    {"TCPIP::myhost::INSTR", CFG_RSRC_TCPIP},
    {"TCPIP0::10.0.0.5::999::SOCKET", CFG_RSRC_TCPIP},
    {"TCPIP0::10.0.0.5", CFG_RSRC_INVALID},
    {"TCPIP00012::myhost::INSTR", CFG_RSRC_TCPIP},
    {"TCPIP65536::myhost::INSTR", CFG_RSRC_TCPIP},
    {"TCPIP0::myhost::65536::SOCKET", CFG_RSRC_TCPIP},
    {"TCPIP0::myhost::INSTR::x", CFG_RSRC_TCPIP},
    {"tcpip0::myhost::socket", CFG_RSRC_TCPIP},
    {"TCPIP0::myhost::INSTRUMENT", CFG_RSRC_INVALID},
    {"TCPIP0::myhost::SERIAL", CFG_RSRC_INVALID},
    // Device names that begin with a letter are valid too (iniconf.h and
    // the README say so, with these names).
    {"TCPIP0::10.0.0.5::inst0::INSTR", CFG_RSRC_TCPIP},
    {"TCPIP::scope.lab::hislip0::INSTR", CFG_RSRC_TCPIP},
    {"TCPIP0::10.0.0.5::gpib0,2::INSTR", CFG_RSRC_TCPIP},
    {"TCPIP0::host::dev::SOCKET", CFG_RSRC_TCPIP},
    {"TCPIP0::10.0.0.5::inst0::BOGUS", CFG_RSRC_INVALID},
    {"TCPIP0::10.0.0.5::inst0", CFG_RSRC_INVALID},
    // Other interfaces, and names that are none
    {"PXI0::3::INSTR", CFG_RSRC_OTHER},
    {"A::BC", CFG_RSRC_OTHER},
    {"USB0::0x1234::0x5678::SN::INSTR", CFG_RSRC_OTHER},
    {"A::B", CFG_RSRC_INVALID},
    {"A:B::CD", CFG_RSRC_INVALID},
    {"myDmm", CFG_RSRC_INVALID},
    {"", CFG_RSRC_INVALID},
    {"::", CFG_RSRC_INVALID},
};

class RsrcName : public ::testing::TestWithParam<NameCase> {};

TEST_P(RsrcName, ClassifiesAsTheSyntaxSays) {
  EXPECT_EQ(cfgIsValidRsrcName(GetParam().name.c_str()), GetParam().type) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, RsrcName, ::testing::ValuesIn(kNames));

// The quick way for a record's name (no NUL in it, at most 255 bytes) takes
// the usual forms in any case on the name itself and leaves the rest to
// the upper-cased copy: it must answer as the copy does, on either way.
TEST(RsrcNameEdges, ANameWithoutNulIsClassifiedAlikeEitherWay) {
  std::vector<std::string> names;
  for (const NameCase& c : kNames) names.push_back(c.name);
  const char* const more[] = {
      // each usual form, in other cases, taken on the name itself
      "vXi0::7::InStR", "VXI::7::INSTR", "vxi0::511::instr", "Gpib-Vxi2::9::instr", "GPIB-VXI::9::INSTR",
      "gPiB3::4::5::InStR", "GPIB::4::INSTR", "gpib0::30::instr", "aSrL7::iNsTr", "asrl256::instr", "TcPiP::h::InStR",
      "tcpip3::host::dev::instr", "TCPIP0::10.0.0.5::inst0::INSTR",
      // a usual beginning that the quick readers give up on
      "VXI0::MEMACC", "vxi0::memacc", "GPIB-VXI0::MEMACC", "TCPIP0::host::dev::SOCKET", "tcpip0::host::socket",
      "GPIB-VX1::1::INSTR", "GPIB0::1::INSTRX", "GPIB0::1::INST", "ASRL1::INSTR::", "TCPIP0::::INSTR",
      "TCPIP0::h::d::e::INSTR", "VXI0::1::INSTR ", " VXI0::1::INSTR", "GPIB0::01::INSTR", "GPIB0::1000::INSTR",
      // eight characters, the fewest the quick way reads, and fewer
      "ASRL1::I", "VXI::1::", "GPIB::1:", "VXI::1", "GPIB::1",
      // bytes whose case bit makes a letter of the form's, and bytes past ASCII
      "GPIB0::1::\x09NSTR", "GPIB0::1::\x0e\x0e\x13\x14\x12", "\xc7PIB0::1::INSTR", "GPIB0::1::\xc9NSTR",
      "\x16XI0::1::INSTR", "TCPIP0::h\xff::INSTR", "TCPIP0::h::\x09\x0e\x13\x14\x12"};
  for (const char* name : more) names.emplace_back(name);
  const std::string host(255 - std::string("TCPIP0::").size() - std::string("::INSTR").size(), 'h');
  names.push_back("TCPIP0::" + host + "::INSTR");
  names.push_back("tcpip0::" + host.substr(1) + "::instr");
  for (const std::string& name : names) {
    ASSERT_EQ(name.find('\0'), std::string::npos);
    EXPECT_EQ(rsrcname::classifyText(name), rsrcname::classify(name)) << name;
    EXPECT_EQ(rsrcname::classify(name), cfgIsValidRsrcName(name.c_str())) << name;
  }
  EXPECT_EQ(rsrcname::classifyText("gPiB3::4::5::InStR"), CFG_RSRC_GPIB);
  EXPECT_EQ(rsrcname::classifyText("TcPiP::h::InStR"), CFG_RSRC_TCPIP);
  EXPECT_EQ(rsrcname::classifyText("GPIB0::1::\x09NSTR"), CFG_RSRC_INVALID);
}

TEST(RsrcNameEdges, NullIsInvalidAndLongNamesAreJudgedOnTheirFirst255Characters) {
  EXPECT_EQ(cfgIsValidRsrcName(nullptr), CFG_RSRC_INVALID);
  const std::string host(255 - std::string("TCPIP0::").size() - std::string("::INSTR").size(), 'h');
  const std::string fits = "TCPIP0::" + host + "::INSTR";
  ASSERT_EQ(fits.size(), 255u);
  EXPECT_EQ(cfgIsValidRsrcName(fits.c_str()), CFG_RSRC_TCPIP);
  EXPECT_EQ(cfgIsValidRsrcName((fits + "trailing text").c_str()), CFG_RSRC_TCPIP);
  EXPECT_EQ(cfgIsValidRsrcName(("TCPIP0::" + host + "h::INSTR").c_str()), CFG_RSRC_INVALID);  // class cut
  EXPECT_EQ(cfgIsValidRsrcName(("GPIB0::1" + std::string(300, ' ')).c_str()), CFG_RSRC_INVALID);
}

TEST(RsrcNameEdges, TheCallersStringIsNotChanged) {
  char name[] = "gpib0::1::instr";
  EXPECT_EQ(cfgIsValidRsrcName(name), CFG_RSRC_GPIB);
  EXPECT_STREQ(name, "gpib0::1::instr");
}

}  // namespace
