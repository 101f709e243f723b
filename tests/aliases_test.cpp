// SPDX-License-Identifier: MIT
// The alias list: entry texts and the alias cache.
#include "config/aliases.h"

#include <gtest/gtest.h>

#include <string>

#include "inistore/document.h"

namespace {

using config::CfgAliasEntry;

struct EntryCase {
  std::string text;
  std::string alias;
  std::string rsrcName;
};

const EntryCase kEntries[] = {
    {"'dmm','GPIB0::1::INSTR'", "dmm", "GPIB0::1::INSTR"},
    {"'a,b','c,d'", "a,b", "c,d"},     // only the quotes delimit
    {"'','GPIB0::1::INSTR'", "", ""},  // an empty part stops the scan
    {"'dmm',''", "dmm", ""},
    {"'dmm', 'GPIB0::1::INSTR'", "dmm", ""},  // nothing is skipped between the parts
    {"'a'b','GPIB0::1::INSTR'", "a", ""},     // a quote ends a part
    {"dmm,GPIB0::1::INSTR", "", ""},
    {"'dmm'", "dmm", ""},
    {"'dmm','GPIB0::1::INSTR", "dmm", "GPIB0::1::INSTR"},  // the closing quote is not needed
    {"", "", ""},
    {"'" + std::string(200, 'a') + "','" + std::string(200, 'r') + "'", std::string(127, 'a'), std::string(127, 'r')},
};

class AliasEntryText : public ::testing::TestWithParam<EntryCase> {};

TEST_P(AliasEntryText, ParsesAsTheScanFormatDoes) {
  CfgAliasEntry entry{};
  config::parseAliasEntry(GetParam().text, entry);
  EXPECT_EQ(std::string(entry.aliasName()), GetParam().alias);
  EXPECT_EQ(std::string(entry.rsrcName()), GetParam().rsrcName);
}

INSTANTIATE_TEST_SUITE_P(Texts, AliasEntryText, ::testing::ValuesIn(kEntries));

inistore::Document parsed(const std::string& text) {
  inistore::Document doc;
  doc.parse(text);
  return doc;
}

TEST(AliasCache, LoadsEveryEntryAndFindsTheFirstExactMatch) {
  // Alias3 is missing: a gap before the last entry reads as an empty entry;
  // past the last entry, a larger count makes up nothing.
  for (const char* count : {"5", "50000000"}) {
    SCOPED_TRACE(count);
    const auto doc = parsed(std::string("[ALIASES]\nNumAliases=") + count +
                            "\nAlias0='dmm','GPIB0::1::INSTR'\n"
                            "Alias1='scope','TCPIP0::10.0.0.5::inst0::INSTR'\nAlias2='dmm2','GPIB0::1::INSTR'\n"
                            "Alias4='frame','VXI0::MEMACC'\n");
    config::AliasCache cache = config::aliasCacheLoad(&doc);
    ASSERT_EQ(cache.count(), 5u);
    EXPECT_EQ(config::aliasLookup(cache, "GPIB0::1::INSTR"), 0);
    EXPECT_EQ(config::aliasLookup(cache, "TCPIP0::10.0.0.5::inst0::INSTR"), 1);
    EXPECT_EQ(config::aliasLookup(cache, "gpib0::1::instr"), -1);
    EXPECT_EQ(config::aliasLookup(cache, ""), 3);  // the entry whose key is missing
    EXPECT_EQ(cache.entry(3).aliasName(), "");
    EXPECT_EQ(cache.entry(4).aliasName(), "frame");
  }
}

TEST(AliasCache, NoCountNoEntries) {
  const auto empty = parsed("");
  EXPECT_EQ(config::aliasCacheLoad(&empty).count(), 0u);
  const auto doc = parsed("[ALIASES]\nNumAliases=0\nAlias0='dmm','GPIB0::1::INSTR'\n");
  EXPECT_EQ(config::aliasCacheLoad(&doc).count(), 0u);
}

TEST(AliasCache, EntryTextHoldsAliasThenName) {
  EXPECT_EQ(config::aliasEntryText("dmm", "GPIB0::1::INSTR"), "'dmm','GPIB0::1::INSTR'");
}

}  // namespace
