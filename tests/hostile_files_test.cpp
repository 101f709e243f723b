// SPDX-License-Identifier: MIT
// Files that people edit by hand and other programs write: whatever they
// hold, the library opens them, reads them without crashing, and leaves them
// as they were when nothing is set.
#include <gtest/gtest.h>

#include <string>

#if !defined(_WIN32)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "config_fixture.h"
#include "records.h"
#include "text_edits.h"

namespace {

using testing_support::ConfigTest;
using testing_support::edited;
using testing_support::getList;
using testing_support::readText;

struct HostileFile {
  std::string name;
  std::string text;
};

std::string fixture(const std::string& name) { return readText(INICONF_FIXTURES "/hostile/" + name); }

std::vector<HostileFile> hostileFiles() {
  std::vector<HostileFile> files;
  for (const char* name : {"nul_bytes.ini", "invalid_utf8.ini", "cr_only.ini", "huge_counts.ini", "count_bomb.ini",
                           "bad_alias_texts.ini", "odd_keys.ini"}) {
    files.push_back({name, fixture(name)});
  }
  const std::string longText(10 * 1024 * 1024, 'x');
  files.push_back({"a 10 MB line", "[GPIB-CONFIG]\nSRQPollTime=" + longText +
                                       "\n[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=" + longText +
                                       "\n[ALIASES]\nNumAliases=1\nAlias0='" + longText + "','" + longText + "'\n"});
  std::string sections;
  for (int i = 0; i < 100000; ++i) sections += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  files.push_back({"100,000 sections", sections + "[GPIB-CONFIG]\nSRQPollTime=9\n"});
  return files;
}

class HostileFiles : public ConfigTest {};

TEST_F(HostileFiles, OpenReadAndCloseWithoutHarmOrChange) {
  for (const HostileFile& file : hostileFiles()) {
    SCOPED_TRACE(file.name);
    writeConfig(file.text);
    ageConfig();
    const auto before = configTime();
    CfgHandle* handle = open();
    ASSERT_NE(handle, nullptr);
    for (std::int32_t item : {1, 2, 3, 4, 5, 8, 14, 20, 25, 26, 27, 28, 30}) {
      std::uint32_t value = 0;
      EXPECT_EQ(cfgGetConfigItem(handle, item, &value), CFG_SUCCESS);
    }
    std::uint32_t board = 3;
    EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_BOARD, &board), CFG_SUCCESS);
    for (std::int32_t item : {7, 10, 11, 12, 13}) {
      const std::int32_t status = getList(handle, item).status;
      EXPECT_TRUE(status == CFG_SUCCESS || status == CFG_ERR_NO_RESOURCES || status == CFG_ERR_NO_MEMORY)
          << item << ": " << status;
    }
    EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
    EXPECT_EQ(configTime(), before);
    EXPECT_TRUE(configText() == file.text);
  }
}

TEST_F(HostileFiles, WhatCanBeReadIsRead) {
  writeConfig(fixture("cr_only.ini"));
  CfgHandle* handle = open();
  std::uint32_t poll = 0;
  EXPECT_EQ(cfgGetConfigItem(handle, CFG_ITEM_SRQ_POLL_TIME, &poll), CFG_SUCCESS);
  EXPECT_EQ(poll, 7u);
  const auto tcpip = getList(handle, CFG_ITEM_TCPIP_RESOURCES);
  ASSERT_EQ(tcpip.records.size(), 1u);
  EXPECT_STREQ(tcpip.records[0].name, "TCPIP::h::INSTR");
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);

  // Counts that no entry backs make up nothing.
  writeConfig(fixture("huge_counts.ini"));
  handle = open();
  for (std::int32_t item : {7, 11, 13}) EXPECT_EQ(getList(handle, item).status, CFG_ERR_NO_RESOURCES) << item;
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);

  // Only the last entry text has the form; the others give what the scan
  // reaches (three of them nothing at all, which comes back once), and the
  // resource takes the first alias naming it exactly.
  writeConfig(fixture("bad_alias_texts.ini"));
  handle = open();
  const auto all = getList(handle, CFG_ITEM_RESOURCES);
  ASSERT_EQ(all.status, CFG_SUCCESS);
  ASSERT_EQ(all.records.size(), 6u);
  EXPECT_STREQ(all.records[0].name, "GPIB0::1::INSTR");
  EXPECT_STREQ(all.records[0].alias, "dmm");
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
}

TEST_F(HostileFiles, AnEditOfAHostileFileKeepsWhatItDidNotTouch) {
  // Each set adds its one line where its section ends, or a new section at
  // the end; no line of the file changes. "SRQPollTime]" and "SRQ" are
  // other keys than "SRQPollTime", "]Enabled0" another than "Enabled0".
  const std::string text = fixture("odd_keys.ini");
  const struct {
    std::int32_t item;
    std::uint32_t value;
    std::string expected;
  } cases[] = {
      {CFG_ITEM_MIN_ASYNC_COUNT, 5u, text + "\n[VISA-CONFIG]\nMinAsyncCount=5\n"},
      {CFG_ITEM_SRQ_POLL_TIME, 7u, edited(text, {{"SRQ=PollTime=3\n", "SRQ=PollTime=3\nSRQPollTime=7\n"}})},
      {CFG_ITEM_SYNC_ALL_SOCKET, 1u, edited(text, {{"]Enabled0=1\n", "]Enabled0=1\nSynchronizeAllSocket=1\n"}})},
  };
  for (const auto& c : cases) {
    writeConfig(text);
    CfgHandle* handle = open();
    EXPECT_EQ(cfgSetConfigItem(handle, c.item, c.value), CFG_SUCCESS);
    EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
    EXPECT_EQ(configText(), c.expected) << c.item;
  }
}

// Memory limits and the allocator's own figures mean nothing under the
// address sanitizer, which maps memory of its own.
#if defined(__SANITIZE_ADDRESS__)
#define INICONF_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INICONF_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(_WIN32) && !defined(INICONF_ADDRESS_SANITIZER)

TEST_F(HostileFiles, CountsMakeNoWorkOrMemoryBeyondTheEntriesThere) {
  // A hundred bytes claiming 66 million entries, read in a process that
  // may use 256 MB at most.
  writeConfig(fixture("count_bomb.ini"));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{256u << 20, 256u << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    CfgHandle* handle = nullptr;
    if (cfgOpenIni(0, &handle) != CFG_SUCCESS) _exit(4);
    for (int round = 0; round < 20; ++round) {
      CfgRsrcList list{};
      if (cfgGetConfigItem(handle, CFG_ITEM_RESOURCES, &list) != CFG_SUCCESS || list.count != 1) _exit(5);
      std::free(list.records);
      if (cfgGetConfigItem(handle, CFG_ITEM_TCPIP_RESOURCES, &list) != CFG_ERR_NO_RESOURCES) _exit(6);
    }
    _exit(cfgClose(handle) == CFG_SUCCESS ? 0 : 7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HostileFiles, RepeatedReadsOfManySerialEntriesDoNotGrowMemory) {
  // Past the 512 blocks of the library's table, serial records get blocks
  // of further chunks, which later reads use again.
  std::string text = "[ASRL-RSRC-ALIAS]\nNumOfResources=2000\n";
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    text += "Name" + n + "=ASRL" + std::to_string(i % 256 + 1) + "::INSTR\nBaudRate" + n + "=9600\n";
  }
  writeConfig(text);
  CfgHandle* handle = open();
  const auto readBoth = [&] {
    for (const std::int32_t item : {CFG_ITEM_RESOURCES, CFG_ITEM_ASRL_RESOURCES}) {
      CfgRsrcList list{};
      ASSERT_EQ(cfgGetConfigItem(handle, item, &list), CFG_SUCCESS);
      ASSERT_EQ(list.count, 2000u);
      std::free(list.records);
    }
  };
  readBoth();
  const std::size_t after1 = mallinfo2().uordblks;
  for (int round = 0; round < 50; ++round) readBoth();
  EXPECT_LE(mallinfo2().uordblks, after1 + 4096);
  EXPECT_EQ(cfgClose(handle), CFG_SUCCESS);
}
#endif

}  // namespace
