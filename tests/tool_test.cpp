// SPDX-License-Identifier: MIT
// The command-line tool, run as a user runs it, on files in a scratch
// directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "config/tool_access.h"
#include "iniconf.h"
#include "list_edits.h"
#include "temp_dir.h"
#include "text_edits.h"
#include "tool_run.h"

#if defined(__linux__)
#include <poll.h>
#include <sys/inotify.h>

#include <thread>

#include "inistore/save_lock.h"
#endif
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using testing_support::edited;
using testing_support::readText;
using testing_support::TempDir;
using testing_support::TextEdits;
using testing_support::writeText;

using testing_support::ToolRun;

// Runs the built tool as a separate process on a scratch copy of the example configuration, and
// judges it by exit status, output, errors and the bytes left in the file. The constructor lays
// down the copy, run() builds the shell line and hands it to runCommand, and tests compare the
// file with sample_ or with an edited() form of it. Where no write may happen, a test calls age()
// first and untouched() last, because untouched() compares against the time that age() recorded. A
// fixture derived from this one uses prefix_ to run the same commands under other user ids.
class Tool : public ::testing::Test {
 protected:
  // file_ is built from dir_, so dir_ must stay declared before it: members are initialised in
  // declaration order, whatever the order written here. The body can use sample_ because the
  // members are complete by then.
  Tool() : file_(dir_.file("wrenfold.ini")) { writeText(file_, sample_); }

  // Pass false for withFile when args carry their own --file, when the command takes no
  // configuration, or when the default path is what is tested. The prefix comes first, then the
  // quoted tool, then --file, then args, so args may end in a shell redirection such as "< file".
  // Output and errors go to out.txt and err.txt in dir_, which is why directory listings in the
  // tests name those two.
  ToolRun run(const std::string& args, bool withFile = true) {
    std::string command = prefix_ + "\"" INICONF_TOOL "\" ";
    if (withFile) command += "--file \"" + file_ + "\" ";
    return testing_support::runCommand(command + args, dir_.path());
  }

  // Sets the file's time an hour back, so that a rewrite during the test gives a visibly later
  // time even where the file system keeps coarse times. The time is then read back instead of kept
  // from the computation, because the file system may round what it stores and untouched()
  // compares for equality.
  void age() {
    std::filesystem::last_write_time(file_, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    before_ = std::filesystem::last_write_time(file_);
  }
  // Needs age() beforehand and a file that held sample_ at that moment. Comparing the text alone
  // would miss a save that writes the same bytes again; the time catches that one.
  bool untouched() const { return std::filesystem::last_write_time(file_) == before_ && readText(file_) == sample_; }

  // The reference that expected files are derived from. It is const and read from the examples
  // directory, while the tool works on the copy at file_, so no command under test alters it.
  const std::string sample_ = readText(INICONF_EXAMPLES "/wrenfold.ini");
  TempDir dir_;
  std::string file_;
  std::filesystem::file_time_type before_;
  // Stays in force for each later run() until cleared, so whoever sets it clears it right after
  // the run it was meant for. It holds either a launcher such as setpriv or a whole pipeline stage
  // ending in "|".
  std::string prefix_;  // what the command line starts with, before the tool
};

// The expected pieces include the column padding, so a change of a column's width or order fails
// here as well as a change of content.
TEST_F(Tool, ShowPrintsEverythingAndLeavesTheFileAlone) {
  age();
  const ToolRun r = run("show");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* text :
       {"srq-poll-time             500", "unload-passports          (not set)", "all flagged but 1",
        "GPIB0::22::INSTR  dmm    yes      yes", "ASRL1::INSTR  -      yes      yes     COM1         19200",
        "GPIB-VXI0::24::INSTR", "TCPIP0::192.168.1.20::inst0::INSTR  scope  yes", "Alias-only entries",
        "GPIB-VXI0::MEMACC  frame  GPIB-VXI memory access"}) {
    // Each piece is looked for anywhere in the output, and the whole output is printed on failure
    // because the missing piece alone would not show what took its place.
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
  EXPECT_TRUE(untouched());
}

// Holds show --json against export, so that a script can use the same field names for both. The
// export drives the loops: show may have more fields, such as the null for a setting the file
// lacks, but what the export has must be there with the same value.
TEST_F(Tool, ShowAndListSpeakJson) {
  const ToolRun show = run("show --json");
  ASSERT_EQ(show.status, 0) << show.err;
  const auto j = nlohmann::json::parse(show.out);
  EXPECT_EQ(j["settings"]["min_async_count"], 1024);
  // A setting absent from the file appears as null instead of being left out, so a script can tell
  // "not set" from a name it misspelt.
  EXPECT_TRUE(j["settings"]["unload_passports"].is_null());
  EXPECT_EQ(j["boards_not_flagged"], nlohmann::json::array({1}));
  // The fields that the exported document has are named as it names them.
  const auto exported = nlohmann::json::parse(run("export").out);
  for (const auto& [name, value] : exported["settings"].items()) EXPECT_EQ(j["settings"][name], value) << name;
  EXPECT_EQ(j["boards"], exported["boards"]);
  for (std::size_t i = 0; i < exported["resources"].size(); ++i) {
    for (const auto& [name, value] : exported["resources"][i].items()) {
      EXPECT_EQ(j["resources"][i][name], value) << i << ' ' << name;
    }
  }
  // Five resources stand in the tables and one is alias-only, which makes six, with the alias-only
  // one last at index 5. The count is asserted because the lines below index into the array, and
  // indexing a const array past its end is undefined.
  ASSERT_EQ(j["resources"].size(), 6u);
  EXPECT_EQ(j["resources"][2]["serial"]["baud_rate"], 19200);
  EXPECT_EQ(j["resources"][5]["alias_only"], true);
  const ToolRun list = run("list tcpip --json");
  ASSERT_EQ(list.status, 0) << list.err;
  // list prints a bare array, unlike show, which wraps its resources in an object. Index 0 counts
  // within the chosen table, not within the full list.
  EXPECT_EQ(nlohmann::json::parse(list.out)[0]["alias"], "scope");
}

// The expected tables show that the NOTE column appears only where some entry has a problem: the
// VXI table has none and gets no such column, while the GPIB and TCPIP tables do. An empty cell
// prints as "-", also for an entry whose name is empty.
TEST_F(Tool, ShowAndListPrintEveryEntryOfADamagedFileUnderItsTable) {
  // Entries that are not what their table should hold are shown where they
  // are and marked; boards past 99 that the file holds are shown too.
  const std::string damaged = readText(INICONF_FIXTURES "/damaged_tables.ini");
  writeText(file_, damaged);
  const std::string gpib =
      "\nGPIB resources\n"
      "  NAME                            ALIAS  ENABLED  STATIC  NOTE\n"
      "  GPIB0::22::INSTR                dmm    yes      yes     -\n"
      "  GPIB0::99::INSTR                bad    yes      no      not a valid resource name\n"
      "  -                               -      no       no      an empty name\n"
      "  TCPIP0::10.0.0.9::inst0::INSTR  -      no       yes     TCPIP name in the GPIB table\n";
  const std::string vxi =
      "\nVXI resources\n"
      "  NAME            ALIAS  ENABLED  STATIC\n"
      "  VXI0::1::INSTR  -      yes      yes\n";
  const std::string tcpip =
      "\nTCPIP resources\n"
      "  NAME          ALIAS  ENABLED  NOTE\n"
      "  ASRL9::INSTR  -      yes      ASRL name in the TCPIP table\n";
  const std::string aliasOnly =
      "\nAlias-only entries\n"
      "  NAME          ALIAS  INTERFACE\n"
      "  no such name  ghost  invalid\n";
  // The --no-header case is cut from the full GPIB text at its first row, which drops the blank
  // line, the title and the column heads and leaves the rows with their padding as they are.
  const struct {
    const char* args;
    std::string out;  // what the output ends with
  } cases[] = {
      {"list vxi", vxi},
      {"list gpib", gpib},
      {"list tcpip", tcpip},
      {"list asrl", "\nNo resources.\n"},
      {"list", vxi + gpib + tcpip + aliasOnly},
      {"list gpib --no-header", gpib.substr(gpib.find("  GPIB0::22"))},
      {"show", "\nGPIB boards 0-99 and 150, 200: all flagged but 1 150\n" + vxi + gpib + tcpip + aliasOnly},
  };
  for (const auto& c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    // Must be an assertion that stops the test: the next line subtracts the two unsigned sizes,
    // and an output shorter than expected would wrap to a huge start position and make substr
    // throw.
    ASSERT_GE(r.out.size(), c.out.size()) << c.args << ":\n" << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - c.out.size()), c.out) << c.args;
    // The check above looks at the end of the output only, since show prints settings before its
    // tables. For commands that begin with "list" this one demands the whole output. rfind with
    // position 0 asks whether the text starts with the word, without searching further.
    EXPECT_TRUE(std::string(c.args).rfind("list", 0) != 0 || r.out == c.out) << c.args << ":\n" << r.out;
  }
  // JSON gives each entry its table, and says what is wrong with it.
  const auto shown = nlohmann::json::parse(run("show --json").out);
  // Each entry becomes one "name|table|problem" string, so that one comparison checks content,
  // count and order. A null table, as an alias-only entry has, is written "-", and an entry
  // without a problem field ends in an empty part.
  std::vector<std::string> entries;
  for (const auto& e : shown["resources"]) {
    entries.push_back(e["name"].get<std::string>() + "|" +
                      (e["table"].is_null() ? "-" : e["table"].get<std::string>()) + "|" + e.value("problem", ""));
  }
  EXPECT_EQ(entries,
            (std::vector<std::string>{
                "VXI0::1::INSTR|VXI|", "GPIB0::22::INSTR|GPIB|", "GPIB0::99::INSTR|GPIB|not a valid resource name",
                "|GPIB|an empty name", "TCPIP0::10.0.0.9::inst0::INSTR|GPIB|TCPIP name in the GPIB table",
                "ASRL9::INSTR|TCPIP|ASRL name in the TCPIP table", "no such name|-|not a valid resource name"}));
  // The two arrays answer different questions, so a board can be in both. Board 150 is not flagged
  // and lies past 99, board 1 is only the first, and board 200 is only the second.
  EXPECT_EQ(shown["boards_not_flagged"], nlohmann::json::array({1, 150}));
  EXPECT_EQ(shown["boards_past_99"], nlohmann::json::array({150, 200}));
  EXPECT_EQ(nlohmann::json::parse(run("list gpib --json").out).size(), 4u);
  EXPECT_EQ(readText(file_), damaged);
}

// The missing file sits in a directory that does not exist either, so a command that prepared for
// a save would have to make that directory first. The same read commands are then run on an
// existing file, where the modification time would betray a write.
TEST_F(Tool, ReadOnlyCommandsNeverWriteNotEvenTheDefaults) {
  const std::string missing = dir_.file("none/wrenfold.ini");
  for (const char* args : {"show", "list", "get srq-poll-time", "board 3", "path", "export"}) {
    const ToolRun r = run("--file \"" + missing + "\" " + args, false);
    EXPECT_EQ(r.status, 0) << args << r.err;
  }
  // Status 1 and not 0: the defaults hold no alias, so there is nothing to resolve. diff on the
  // next line gives 2 instead, because it does not take a missing file for one full of defaults.
  EXPECT_EQ(run("--file \"" + missing + "\" resolve dmm", false).status, 1);
  EXPECT_EQ(run("diff \"" + missing + "\" \"" + missing + "\"", false).status, 2);
  EXPECT_FALSE(testing_support::exists(missing));
  // Nor on an existing file.
  age();
  for (const char* args : {"show", "list", "get srq-poll-time", "board 3", "resolve dmm", "export"}) {
    EXPECT_EQ(run(args).status, 0) << args;
  }
  EXPECT_EQ(run("diff \"" + file_ + "\" \"" + file_ + "\"", false).status, 0);
  EXPECT_TRUE(untouched());
  EXPECT_EQ(run("--file \"" + missing + "\" get srq-poll-time", false).out, "500\n");  // the defaults
}

// Settings can be named by word or by item number, and the test crosses the two on purpose:
// min-async-count is written by name and read back as 20, and 25 is written by number and read
// back as unload-passports. Numbers are accepted in hex and printed in decimal, so 0x10 comes back
// as 16.
TEST_F(Tool, SettingsAndBoardsByNameOrNumber) {
  // A setting the file does not hold prints nothing and fails, as in git.
  const ToolRun absent = run("get unload-passports");
  EXPECT_EQ(absent.status, 1);
  // Output must be empty and not a word such as "unset", so that a script that captures it does
  // not take a message for a value.
  EXPECT_EQ(absent.out, "");
  EXPECT_EQ(run("set min-async-count 2048").status, 0);
  EXPECT_EQ(run("get 20").out, "2048\n");
  EXPECT_EQ(run("set 25 0x10").status, 0);
  const ToolRun present = run("get unload-passports");
  EXPECT_EQ(present.status, 0);
  EXPECT_EQ(present.out, "16\n");
  EXPECT_EQ(run("board 1").out, "off\n");
  EXPECT_EQ(run("board 1 on").status, 0);
  EXPECT_EQ(run("board 1").out, "on\n");
  const ToolRun names = run("get --list");
  EXPECT_NE(names.out.find("sync-all-vxi11            28"), std::string::npos) << names.out;
}

// Covers the writing commands with one expected file each, given as a difference from the sample.
// An empty edit list means more than equal text: the command must not write at all. Numbered
// entries stay consecutive, so removing entry 0 turns the old entry 1 into entry 0 and lowers the
// count.
TEST_F(Tool, EachWritingCommandChangesOnlyItsOwnLines) {
  // Each command run on the sample, and the lines of the sample it changes.
  const std::string aliases =
      "Alias0='dmm','GPIB0::22::INSTR'\nAlias1='scope','TCPIP0::192.168.1.20::inst0::INSTR'\n"
      "Alias2='frame','GPIB-VXI0::MEMACC'\n";
  // edited() applies the pairs in order and demands that each first text occurs exactly once at
  // that point. A count line such as "NumOfResources=1" stands in several sections, so those pairs
  // carry the following Name0 line along to make them unique.
  const struct {
    const char* args;
    TextEdits edits;
  } cases[] = {
      {"set srq-poll-time 9", {{"SRQPollTime=500\n", "SRQPollTime=9\n"}}},
      {"set 25 0x10", {{"MinAsyncCount=1024\n", "MinAsyncCount=1024\nUnloadPassports=16\n"}}},
      {"set min-async-count 1024", {}},
      {"board 1 on", {{"Board1=0\n", "Board1=1\n"}}},
      {"board 7 off", {{"Board1=0\n", "Board1=0\nBoard7=0\n"}}},
      {"board 0 on", {}},
      {"add GPIB0::7::INSTR --alias psu --static",
       {{"NumOfResources=2\nName0=GPIB0::22", "NumOfResources=3\nName0=GPIB0::22"},
        {"Static1=0\n", "Static1=0\nName2=GPIB0::7::INSTR\nEnabled2=1\nStatic2=1\n"},
        {"NumAliases=3", "NumAliases=4"},
        {aliases, aliases + "Alias3='psu','GPIB0::7::INSTR'\n"}}},
      {"add ASRL2::INSTR --system-name COM2 --baud 115200 --parity even --disabled",
       {{"NumOfResources=1\nName0=ASRL1", "NumOfResources=2\nName0=ASRL1"},
        {"FlowCtrl0=0\n",
         "FlowCtrl0=0\nName1=ASRL2::INSTR\nEnabled1=0\nStatic1=1\nSystemName1=COM2\n"
         "BaudRate1=115200\nDataBits1=8\nParity1=2\nStopBits1=10\nFlowCtrl1=0\n"}}},
      {"add GPIB-VXI0::5::INSTR --address 5",
       {{"NumOfResources=1\nName0=GPIB-VXI0::24", "NumOfResources=2\nName0=GPIB-VXI0::24"},
        {"Address0=24\n", "Address0=24\nName1=GPIB-VXI0::5::INSTR\nEnabled1=1\nStatic1=1\nAddress1=5\n"}}},
      {"add TCPIP0::10.0.0.7::inst0::INSTR --alias meter",
       {{"NumOfResources=1\nName0=TCPIP0", "NumOfResources=2\nName0=TCPIP0"},
        {"Name0=TCPIP0::192.168.1.20::inst0::INSTR\nEnabled0=1\n",
         "Name0=TCPIP0::192.168.1.20::inst0::INSTR\nEnabled0=1\nName1=TCPIP0::10.0.0.7::inst0::INSTR\nEnabled1=1\n"},
        {"NumAliases=3", "NumAliases=4"},
        {aliases, aliases + "Alias3='meter','TCPIP0::10.0.0.7::inst0::INSTR'\n"}}},
      {"add VXI0::1::INSTR",
       {{aliases, aliases + "\n[VXI-RSRC-ALIAS]\nName0=VXI0::1::INSTR\nEnabled0=1\nStatic0=1\nNumOfResources=1\n"}}},
      {"add VXI0::MEMACC --alias mem",
       {{"NumAliases=3", "NumAliases=4"}, {aliases, aliases + "Alias3='mem','VXI0::MEMACC'\n"}}},
      {"edit dmm --disable", {{"Name0=GPIB0::22::INSTR\nEnabled0=1", "Name0=GPIB0::22::INSTR\nEnabled0=0"}}},
      {"edit ASRL1::INSTR --baud 57600 --no-static",
       {{"Static0=1\nSystemName0=COM1\nBaudRate0=19200", "Static0=0\nSystemName0=COM1\nBaudRate0=57600"}}},
      {"edit GPIB-VXI0::24::INSTR --address 31", {{"Address0=24", "Address0=31"}}},
      {"edit ASRL1::INSTR --enable", {}},
      {"remove GPIB0::5::INSTR",
       {{"NumOfResources=2\nName0=GPIB0::22", "NumOfResources=1\nName0=GPIB0::22"},
        {"Name1=GPIB0::5::INSTR\nEnabled1=0\nStatic1=0\n", ""}}},
      {"remove dmm",
       {{"NumOfResources=2\nName0=GPIB0::22::INSTR\nEnabled0=1\nStatic0=1\nName1=GPIB0::5::INSTR\nEnabled1=0\n"
         "Static1=0\n",
         "NumOfResources=1\nName0=GPIB0::5::INSTR\nEnabled0=0\nStatic0=0\n"},
        {"NumAliases=3\n" + aliases,
         "NumAliases=2\nAlias0='scope','TCPIP0::192.168.1.20::inst0::INSTR'\nAlias1='frame','GPIB-VXI0::MEMACC'\n"}}},
      {"remove frame", {{"NumAliases=3", "NumAliases=2"}, {"Alias2='frame','GPIB-VXI0::MEMACC'\n", ""}}},
      {"alias GPIB0::5::INSTR meter",
       {{"NumAliases=3", "NumAliases=4"},
        {aliases,
         "Alias0='dmm','GPIB0::22::INSTR'\nAlias1='meter','GPIB0::5::INSTR'\n"
         "Alias2='scope','TCPIP0::192.168.1.20::inst0::INSTR'\nAlias3='frame','GPIB-VXI0::MEMACC'\n"}}},
      {"alias GPIB0::5::INSTR dmm --force", {{"Alias0='dmm','GPIB0::22::INSTR'", "Alias0='dmm','GPIB0::5::INSTR'"}}},
      {"alias VXI0::MEMACC mem",
       {{"NumAliases=3", "NumAliases=4"}, {aliases, aliases + "Alias3='mem','VXI0::MEMACC'\n"}}},
      {"alias GPIB0::22::INSTR dmm", {}},
      {"unalias scope",
       {{"NumAliases=3", "NumAliases=2"},
        {"Alias1='scope','TCPIP0::192.168.1.20::inst0::INSTR'\nAlias2='frame'", "Alias1='frame'"}}},
      {"unalias frame", {{"NumAliases=3", "NumAliases=2"}, {"Alias2='frame','GPIB-VXI0::MEMACC'\n", ""}}},
      // --force moves an alias that another resource has, as alias --force
      // does, and never enters it twice.
      {"add GPIB0::7::INSTR --alias scope --force",
       {{"NumOfResources=2\nName0=GPIB0::22", "NumOfResources=3\nName0=GPIB0::22"},
        {"Static1=0\n", "Static1=0\nName2=GPIB0::7::INSTR\nEnabled2=1\nStatic2=1\n"},
        {"Alias1='scope','TCPIP0::192.168.1.20::inst0::INSTR'", "Alias1='scope','GPIB0::7::INSTR'"}}},
      {"add VXI0::MEMACC --alias frame --force",
       {{"Alias2='frame','GPIB-VXI0::MEMACC'", "Alias2='frame','VXI0::MEMACC'"}}},
      {"add GPIB0::22::INSTR --alias dmm --force",
       {{"NumOfResources=2\nName0=GPIB0::22", "NumOfResources=3\nName0=GPIB0::22"},
        {"Static1=0\n", "Static1=0\nName2=GPIB0::22::INSTR\nEnabled2=1\nStatic2=1\n"}}},
      // Static unless told otherwise: a resource a person adds is one she
      // configured by hand.
      {"add GPIB0::7::INSTR --dynamic",
       {{"NumOfResources=2\nName0=GPIB0::22", "NumOfResources=3\nName0=GPIB0::22"},
        {"Static1=0\n", "Static1=0\nName2=GPIB0::7::INSTR\nEnabled2=1\nStatic2=0\n"}}},
      // A number that no word names, with --force.
      {"edit ASRL1::INSTR --parity 7 --stop-bits 25 --data-bits 9 --force",
       {{"DataBits0=8\nParity0=0\nStopBits0=10", "DataBits0=9\nParity0=7\nStopBits0=25"}}},
      // What changes nothing writes nothing: the file keeps its time too.
      {"edit GPIB0::5::INSTR --disable --no-static", {}},
      {"edit ASRL1::INSTR --baud 19200 --parity none --stop-bits 1", {}},
      {"board 1 off", {}},
      {"set srq-poll-time 500", {}},
  };
  // The sample is written again before each case, so cases are independent and may be added in any
  // order. age() has to follow that write, because it records the time which the check for an
  // untouched file uses.
  for (const auto& c : cases) {
    writeText(file_, sample_);
    age();
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(readText(file_), edited(sample_, c.edits)) << c.args;
    // Reads as an implication: if no edits are expected, the file must be untouched. With edits
    // expected the first half is true and the time is not looked at.
    EXPECT_TRUE(!c.edits.empty() || untouched()) << c.args;
  }
}

// Tells two kinds of failure apart by status. 1 is for a request that is well formed but cannot be
// met, such as a name already in its table or an alias in use; 2 is for a command line that is
// itself wrong, such as an unknown setting, a value that is no number or options that exclude each
// other.
TEST_F(Tool, MistakesAreReportedInWordsAndWriteNothing) {
  age();
  const struct {
    const char* args;
    int status;
    const char* message;
  } cases[] = {
      {"add GPIB0::31::INSTR", 1, "not a valid resource name: GPIB0::31::INSTR"},
      {"add GPIB0::22::INSTR", 1, "GPIB0::22::INSTR is already in the GPIB table"},
      {"add GPIB0::7::INSTR --alias dmm", 1, "the alias dmm is already used by GPIB0::22::INSTR"},
      {"add VXI0::MEMACC", 1, "has no resource table"},
      {"add GPIB0::7::INSTR --baud 9600", 2, "serial settings apply to ASRL resources only"},
      {"add GPIB0::7::INSTR --static --dynamic", 2, "excludes"},
      {"remove GPIB0::9::INSTR", 1, "no such resource or alias: GPIB0::9::INSTR"},
      {"alias GPIB0::5::INSTR scope", 1, "the alias scope is already used by TCPIP0::192.168.1.20::inst0::INSTR"},
      {"unalias nobody", 1, "no such alias: nobody"},
      {"set srq-poll-time fast", 2, "not an unsigned 32-bit number"},
      {"set no-such-setting 1", 2, "no such setting: no-such-setting"},
      {"board 1 maybe", 2, "on or off"},
      {"list usb", 2, "no such table: usb"},
      {"frobnicate", 2, "usage: iniconf"},
      {"show --colour", 2, "usage: iniconf"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    // An error is one line, or two when the second shows the usage. Counting line ends keeps stray
    // diagnostics from creeping into what scripts and people read.
    const auto lines = std::count(r.err.begin(), r.err.end(), '\n');
    EXPECT_TRUE(lines == 1 || (lines == 2 && r.err.find("usage:") != std::string::npos)) << r.err;
  }
  // One check after the loop is enough for the whole table: age() ran once before it, so a write
  // by any of the commands would have changed the time or the text.
  EXPECT_TRUE(untouched());
}

// A usage mistake prints the message on the first line and the usage of the command at hand on the
// second, instead of the general one.
TEST_F(Tool, AUsageMistakeShowsTheCommandsOwnUsage) {
  const struct {
    const char* args;
    const char* usage;
  } cases[] = {
      {"show --colour", "usage: iniconf [--file PATH [--create]] show [--json] [--no-header]"},
      {"list usb", "usage: iniconf [--file PATH [--create]] list [TABLE] [--json] [--no-header]"},
      {"edit dmm --parity weird", "usage: iniconf [--file PATH [--create]] edit NAME [--enable] [--disable]"},
      {"add GPIB0::7::INSTR --baud 9600", "usage: iniconf [--file PATH [--create]] add NAME [--alias ALIAS]"},
      {"check", "usage: iniconf [--file PATH [--create]] check NAME..."},
      {"board 1 maybe", "usage: iniconf [--file PATH [--create]] board N [STATE]"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    // The usage starts after the first line end. If there were none, npos + 1 would wrap to 0 and
    // the comparison would begin at the message itself, which then fails the check instead of
    // throwing.
    const auto at = r.err.find('\n');
    // Compares only as many characters as the expected text has, so the cases need to give just
    // the start of a long usage line.
    EXPECT_EQ(r.err.substr(at + 1, std::strlen(c.usage)), c.usage) << c.args << ": " << r.err;
  }
}

// One bad entry stops alias, even though that command is about another resource, and the error
// names the bad entry instead of the one asked for. remove must still work on such a file, or
// there would be no way out with the tool itself; the same alias command succeeding afterwards
// shows that the entry was the only obstacle.
TEST_F(Tool, AnInvalidEntryInTheFileIsNamedAndCanBeRemoved) {
  writeText(file_, "[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::1::INSTR\nName1=GPIB0::99::INSTR\n");
  const ToolRun refused = run("alias GPIB0::1::INSTR dmm");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("not a valid resource name: GPIB0::99::INSTR"), std::string::npos) << refused.err;
  EXPECT_EQ(run("remove GPIB0::99::INSTR").status, 0);
  EXPECT_EQ(run("alias GPIB0::1::INSTR dmm").status, 0);
}

// A mistyped --file must not look like an empty configuration. Reads succeed with the defaults but
// say so among the errors, keeping the output clean for scripts; writes fail unless --create is
// given.
TEST_F(Tool, NeverTheWrongFileSilently) {
  const std::string missing = dir_.file("mistyped.ini");
  const std::string withMissing = "--file \"" + missing + "\" ";
  // Reads say that the file is not there, and show the defaults.
  for (const char* command : {"show", "get srq-poll-time", "list"}) {
    const ToolRun r = run(withMissing + command, false);
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_NE(r.err.find(missing + " does not exist; these are the defaults"), std::string::npos) << r.err;
  }
  // A write to a --file that is not there is refused, unless --create.
  const ToolRun refused = run(withMissing + "set srq-poll-time 9", false);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find(missing + " does not exist (--create makes it)"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(missing));
  for (const char* command : {"remove dmm", "alias GPIB0::1::INSTR x", "edit dmm --disable"}) {
    EXPECT_EQ(run(withMissing + command, false).status, 1) << command;
  }
  // The first two names are where run() keeps the tool's output and errors, and the third is the
  // fixture's own copy. Anything else would be left over from a refused command.
  EXPECT_EQ(dir_.list(), (std::vector<std::string>{"err.txt", "out.txt", "wrenfold.ini"}));  // not even a lock file
  // The same command that was refused above now succeeds, and the value is read back without
  // --create, since the file exists from here on.
  EXPECT_EQ(run("--create " + withMissing + "set srq-poll-time 9", false).status, 0);
  EXPECT_EQ(run(withMissing + "get srq-poll-time", false).out, "9\n");
  // An unknown command is named; the version is printed.
  const ToolRun unknown = run("shwo");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown command 'shwo'"), std::string::npos) << unknown.err;
  const ToolRun version = run("--version", false);
  EXPECT_EQ(version.status, 0);
  // INICONF_VERSION has to be a string literal, because it is joined with the line end at compile
  // time.
  EXPECT_EQ(version.out, INICONF_VERSION "\n");
}

// With --create a missing file is allowed, so these commands get further than a plain refusal
// before they fail. Directories, lock and file may therefore be made only once it is known that
// there is something to save.
TEST_F(Tool, ACommandThatFailsOnAMissingFileLeavesNothingBehind) {
  const std::vector<std::string> before = {"err.txt", "out.txt", "wrenfold.ini"};
  // Two directory levels are missing here, so a command that made only the outer one before
  // failing would show up in the listing as "new".
  const std::string nested = dir_.file("new/sub/station.ini");
  const std::string withNested = "--create --file \"" + nested + "\" ";
  const struct {
    std::string args;
    const char* message;
  } cases[] = {
    {withNested + "remove dmm", "no such resource or alias: dmm"},
    {withNested + "edit dmm --disable", "no such resource or alias: dmm"},
    {withNested + "unalias dmm", "no such alias: dmm"},
    {withNested + "add GPIB0::7::INSTR --baud 9600", "serial settings apply to ASRL resources only"},
#if !defined(_WIN32)
    // A directory whose name is too long is found before another is made.
    {"--create --file \"" + dir_.file("new/" + std::string(300, 'd') + "/station.ini") + "\" set srq-poll-time 1",
     "could not save"},
#endif
    // --create is for a --file only.
    {"--create set srq-poll-time 1", "--create is only for a --file"},
  };
  for (const auto& c : cases) {
    const ToolRun r = run(c.args, false);
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    // Listed after each command and not once at the end, so that a leftover is blamed on the
    // command that made it.
    EXPECT_EQ(dir_.list(), before) << c.args;  // neither a directory nor a lock file
  }
  // Status 2, a mistake in the command line, where the cases above only ask for some failure.
  EXPECT_EQ(run("--create set srq-poll-time 1", false).status, 2);
  // The same made for real.
  ASSERT_EQ(run(withNested + "add GPIB0::7::INSTR", false).status, 0);
  // Shows that the failures above came from the commands and not from the path: with a valid add,
  // the same options and path do give a file two new directories deep.
  EXPECT_TRUE(std::filesystem::is_regular_file(nested));
}

// A directory in the file's place exists but cannot be read as a file, which is neither "missing"
// nor "empty". show falls back to the defaults with status 0 and a warning, while set must refuse,
// since saving would mean replacing something whose content it never saw.
TEST_F(Tool, AFileThatCannotBeReadIsNamedWithTheReasonAndNeverWritten) {
  // A directory where the file should be.
  const std::string path = dir_.file("blocker.ini");
  std::filesystem::create_directory(path);
  const ToolRun shown = run("--file \"" + path + "\" show", false);
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.err.find("cannot read " + path + ": "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("; showing the defaults"), std::string::npos) << shown.err;
  EXPECT_NE(shown.out.find("srq-poll-time             500"), std::string::npos) << shown.out;
  const ToolRun set = run("--file \"" + path + "\" set srq-poll-time 1", false);
  EXPECT_EQ(set.status, 1);
  EXPECT_NE(set.err.find("cannot read " + path + ": "), std::string::npos) << set.err;
  // Still a directory and still empty: the refused set neither replaced it nor put a temporary or
  // lock file inside it.
  EXPECT_TRUE(std::filesystem::is_directory(path) && std::filesystem::is_empty(path));
}

#if !defined(_WIN32)
// The resources are added one after another first, so that only the alias commands compete. Ten of
// them then run in the background of one shell.
TEST_F(Tool, CommandsThatRewriteTheListAtOnceKeepEveryChange) {
  // Each alias command reads the whole list and writes it back; run at the
  // same time, none may write back a list from before another's change.
  constexpr int kCommands = 10;
  // The tool and file paths stand in double quotes because the whole script is later wrapped in
  // single quotes for sh -c. Each command ends in "&", and the final "wait" holds the shell until
  // the last one is done.
  std::string script;
  for (int i = 1; i <= kCommands; ++i) {
    ASSERT_EQ(run("add GPIB3::" + std::to_string(i) + "::INSTR").status, 0);
    script += "\"" INICONF_TOOL "\" --file \"" + file_ + "\" alias GPIB3::" + std::to_string(i) + "::INSTR a" +
              std::to_string(i) + " & ";
  }
  // This status tells only that the shell ran: "wait" without arguments gives 0 whatever became of
  // the background commands. A command that failed is found by the missing alias below.
  ASSERT_EQ(std::system(("sh -c '" + script + "wait'").c_str()), 0);
  const ToolRun list = run("list gpib --json");
  ASSERT_EQ(list.status, 0) << list.err;
  // A set, because the order of the entries does not matter here, and resources without an alias
  // all fall together into one empty string.
  std::set<std::string> aliases;
  for (const auto& r : nlohmann::json::parse(list.out)) aliases.insert(r["alias"].get<std::string>());
  for (int i = 1; i <= kCommands; ++i) EXPECT_EQ(aliases.count("a" + std::to_string(i)), 1u) << i;
}

// Runs the tool as another user through setpriv (only root may), with the
// given supplementary groups.
class ToolAsAnotherUser : public Tool {
 protected:
  // Ids are kept as text for setpriv's command line, and the tests turn them into numbers with
  // std::stoul for chown and for comparing owners. No account with these numbers has to exist.
  static constexpr const char* kNobody = "65534";
  static constexpr const char* kOtherMember = "65533";
  // The same number as the literal 4242 in the chown calls and the group checks below, so a change
  // here has to be made there too.
  static constexpr const char* kSharedGroup = "4242";

  // Skipping in SetUp keeps the test body from running at all. Both conditions belong to the
  // machine, not to the tool, so they count as skipped and not as failed.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the tool as another user through setpriv, which needs root";
    // The scratch directory must be theirs to write in, and the tool theirs
    // to run.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    // A trial run with --help, which touches no file. It fails, for example, when the tool was
    // built under a directory that the other user may not enter; without this check each test
    // would report that as a fault of the save.
    if (as(kNobody, "", "--help").status != 0) GTEST_SKIP() << "the tool cannot be run as another user here";
  }
  // Runs one command with user and primary group both set to uid. Without groups it passes
  // --clear-groups, so that none of root's own supplementary groups lends the command access the
  // test does not mean to give. The shell that opens out.txt and err.txt still belongs to root, so
  // the redirection works whatever the other user may write.
  ToolRun as(const char* uid, const std::string& groups, const std::string& args) {
    const std::string who = std::string("setpriv --reuid=") + uid + " --regid=" + uid +
                            (groups.empty() ? " --clear-groups" : " --groups=" + groups) + " ";
    prefix_ = who;
    ToolRun r = run(args);
    // Without this the next plain run() would also go through setpriv, and checks meant to be made
    // as root would be made as the other user.
    prefix_.clear();
    return r;
  }
  // The word struct is needed in the return type because stat names both a type and a function.
  // The result of the call is not looked at, so callers ask about paths they know to exist.
  static struct ::stat statOf(const std::string& path) {
    struct ::stat st {};
    ::stat(path.c_str(), &st);
    return st;
  }
  // -c leaves out the header with the file's name and owner, and -n prints ids as numbers, which
  // lets the tests look for "user:65533:rw-" without depending on account names.
  std::string facl() const {
    const std::string out = dir_.file("facl.txt");
    std::system(("getfacl -cn \"" + file_ + "\" >\"" + out + "\" 2>/dev/null").c_str());
    return readText(out);
  }
};

// The file is root's with mode 0600, so another user's read is denied. The warning carries the
// system's reason, and the set is refused for the same cause, before anything is written over
// content the user could not see.
TEST_F(ToolAsAnotherUser, AFileTheUserCannotReadIsReportedAndKept) {
  ::chmod(file_.c_str(), 0600);
  age();
  const ToolRun shown = as(kNobody, "", "show");
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.err.find("cannot read " + file_ + ": Permission denied; showing the defaults"), std::string::npos)
      << shown.err;
  const ToolRun set = as(kNobody, "", "set srq-poll-time 1");
  EXPECT_EQ(set.status, 1);
  EXPECT_TRUE(untouched());
}

// The user who saves has the shared group only as a supplementary one, so a file newly made by
// that user would normally get group 65534. Finding 4242 and mode 0664 afterwards shows that the
// save carried both over.
TEST_F(ToolAsAnotherUser, AGroupMembersSaveKeepsTheGroupTheModeAndTheOthersAccess) {
  ASSERT_EQ(::chown(file_.c_str(), 0, 4242), 0);
  ASSERT_EQ(::chmod(file_.c_str(), 0664), 0);
  ASSERT_EQ(as(kNobody, kSharedGroup, "set srq-poll-time 11").status, 0);
  const struct ::stat st = statOf(file_);
  EXPECT_EQ(st.st_gid, 4242u);
  // The mask 07777 keeps the permission bits together with set-uid, set-gid and sticky, and drops
  // the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  // Another member of the group can still write it.
  const ToolRun other = as(kOtherMember, kSharedGroup, "set srq-poll-time 12");
  EXPECT_EQ(other.status, 0) << other.err;
  // Read as root, so it checks only that the second member's value arrived, separately from that
  // member's own rights.
  EXPECT_EQ(run("get srq-poll-time").out, "12\n");
}

// Goes through the life of a shared configuration in order: dry runs, the sharing itself, sharing
// again, saves by two members, and sharing once more over files that now have different owners.
// The steps depend on one another, since each one starts from the rights that the previous step
// left.
TEST_F(ToolAsAnotherUser, ShareLetsEveryMemberOfTheGroupSaveByRename) {
  // The usual shared layout: root's directory, which no member may write,
  // so that a member's save goes in place; share sets it up for the group.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0755));
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  // A dry run says what it would give, gives nothing and makes no lock.
  const ToolRun early = run(std::string("share --group ") + kSharedGroup + " --dry-run");
  EXPECT_EQ(early.status, 0) << early.err;
  EXPECT_NE(early.out.find("would share "), std::string::npos) << early.out;
  EXPECT_NE(early.out.find("lock none yet"), std::string::npos) << early.out;
  // The wording "none yet" is checked against the disk here: the dry run reported on a lock that
  // does not exist without creating it.
  EXPECT_FALSE(testing_support::exists(dir_.file(".wrenfold.ini.lock")));
  ASSERT_EQ(run("set srq-poll-time 10").status, 0);  // the lock
  const ToolRun dryRun = run(std::string("share --group ") + kSharedGroup + " --dry-run");
  EXPECT_EQ(dryRun.status, 0) << dryRun.err;
  // The directory, the file's mode and the file's group are looked at after the second dry run,
  // when the lock exists and there would be something to change on each of them.
  EXPECT_EQ(statOf(dir_.path()).st_mode & 07777, 0755u);
  EXPECT_EQ(statOf(file_).st_mode & 07777, 0644u);
  EXPECT_NE(statOf(file_).st_gid, 4242u);
  const ToolRun shared = run(std::string("share --group ") + kSharedGroup);
  ASSERT_EQ(shared.status, 0) << shared.err;
  // Apart from its opening words, a dry run must say exactly what the real run says. The leading
  // "shared" is cut from the real output and "would share" put in its place, so a difference in
  // any listed right fails the test.
  EXPECT_EQ(dryRun.out, "would share" + shared.out.substr(std::string("shared").size()));
  const struct ::stat dir = statOf(dir_.path());
  EXPECT_EQ(dir.st_gid, 4242u);
  // 02775 is read, write and enter for owner and group, plus set-gid. Write access lets a member
  // create a file and rename it over the old one; set-gid gives files created there the
  // directory's group instead of the member's own.
  EXPECT_EQ(dir.st_mode & 07777, 02775u);
  const struct ::stat file = statOf(file_);
  EXPECT_EQ(file.st_gid, 4242u);
  EXPECT_EQ(file.st_mode & 07777, 0664u);
  const struct ::stat lock = statOf(dir_.file(".wrenfold.ini.lock"));
  EXPECT_EQ(lock.st_gid, 4242u);
  // The lock is open to the owner and the group only, with nothing for others, whereas the
  // configuration itself stays readable for them at 0664.
  EXPECT_EQ(lock.st_mode & 07777, 0660u);
  // Once more: the same rights, and the same words.
  const ToolRun again = run(std::string("share --group ") + kSharedGroup);
  EXPECT_EQ(again.status, 0) << again.err;
  // Equal output, and the equal modes below, show that sharing is repeatable: the rights are set
  // to fixed values and not added to what was there.
  EXPECT_EQ(again.out, shared.out);
  EXPECT_EQ(statOf(dir_.path()).st_mode & 07777, 02775u);
  EXPECT_EQ(statOf(file_).st_mode & 07777, 0664u);
  EXPECT_EQ(statOf(dir_.file(".wrenfold.ini.lock")).st_mode & 07777, 0660u);

  // Each member's save replaces the file: a new inode, the member's, with
  // the group and the mode kept, and the other members may save after.
  for (const char* uid : {kNobody, kOtherMember}) {
    SCOPED_TRACE(uid);
    // Remembered because the inode number tells the two ways of saving apart: writing in place
    // keeps it, while renaming a new file over the old one changes it.
    const ino_t before = statOf(file_).st_ino;
    // The user's own id serves as the value, so the two saves write 65534 and then 65533. Each is
    // a real change, and the later read shows whose save it was.
    const ToolRun saved = as(uid, kSharedGroup, std::string("set srq-poll-time ") + uid);
    ASSERT_EQ(saved.status, 0) << saved.err;
    const struct ::stat after = statOf(file_);
    EXPECT_NE(after.st_ino, before);
    // The new file belongs to the member who made it, since an ordinary user cannot give a file
    // away. The group and mode checked next are therefore what keeps the others able to save.
    EXPECT_EQ(after.st_uid, static_cast<uid_t>(std::stoul(uid)));
    EXPECT_EQ(after.st_gid, 4242u);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(run("get srq-poll-time").out, std::string(uid) + "\n");
  }
  // Shared again, with the journal beside it made by one member and the
  // file saved last by another, as members' saves leave them.
  const std::string journal = dir_.file(".wrenfold.ini.journal");
  // Made anew so that its owner is known exactly, whatever the earlier saves left under this name.
  std::filesystem::remove(journal);
  writeText(journal, "");
  ASSERT_EQ(::chown(journal.c_str(), static_cast<uid_t>(std::stoul(kNobody)), 4242), 0);
  ASSERT_EQ(::chmod(journal.c_str(), 0664), 0);
  // Confirms the starting point that the loop should have left: its last save came from
  // kOtherMember, while the journal now belongs to kNobody. Reordering the loop would break the
  // mixture that this step is about.
  ASSERT_EQ(statOf(file_).st_uid, static_cast<uid_t>(std::stoul(kOtherMember)));
  const ToolRun third = run(std::string("share --group ") + kSharedGroup);
  EXPECT_EQ(third.status, 0) << third.err;
  // Root still saves as before.
  EXPECT_EQ(run("set srq-poll-time 12").status, 0);
  EXPECT_EQ(run("get srq-poll-time").out, "12\n");
}

// share touches several things one after another, so a refusal midway must leave the earlier ones
// as they were. The test takes the rights of directory, file and lock as one string before and
// after, and needs them equal.
TEST_F(ToolAsAnotherUser, ShareThatIsRefusedChangesNothing) {
  // What share would change, as it is before: the directory, the file and
  // the lock, each its group and mode.
  const std::string lock = dir_.file(".wrenfold.ini.lock");
  // Gives "group:mode " for each of the three, in a fixed order. The mode is printed in decimal,
  // so 0755 appears as 493; that does not matter, as the strings are only compared with each
  // other.
  const auto rights = [&] {
    std::string all;
    for (const std::string& path : {dir_.path(), file_, lock}) {
      const struct ::stat st = statOf(path);
      all += std::to_string(st.st_gid) + ":" + std::to_string(st.st_mode & 07777) + " ";
    }
    return all;
  };
  const struct {
    const char* what;
    unsigned directoryMode;
    const char* fileOwner;  // who runs share; nullptr: root
    const char* group;
    int status;
    const char* says;
  } cases[] = {
      // The file's owner may give it the group, but not root's directory:
      // the file must not keep the group it was given first.
      {"the file's owner in root's directory", 0755, kNobody, kSharedGroup, 1, "cannot give"},
      // Dropping the sticky bit of a directory everyone may write would let
      // anyone replace the file, and everyone else's files there.
      {"a directory everyone may write", 01777, nullptr, kSharedGroup, 1, "everyone may write"},
      {"a group that is no number and no name", 0755, nullptr, " 4242", 2, "no group"},
  };
  // Raised before each use, giving 11, 12 and 13. The file keeps the value of the case before, and
  // a set that changes nothing does not write, so a repeated number might leave this case without
  // the lock it needs.
  int saves = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(::chmod(dir_.path().c_str(), c.directoryMode), 0);
    ASSERT_EQ(::chown(dir_.path().c_str(), 0, 0), 0);
    // The lock of the previous case goes, so that each case begins with one made by the save
    // below, under this case's directory mode and owner.
    std::filesystem::remove(lock);
    // The file is given to the same user who will run share; for a null owner that is root, uid 0.
    const uid_t owner = c.fileOwner != nullptr ? static_cast<uid_t>(std::stoul(c.fileOwner)) : 0;
    ASSERT_EQ(::chown(file_.c_str(), owner, 0), 0);
    ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
    ASSERT_EQ(run("set srq-poll-time " + std::to_string(++saves)).status, 0);  // the lock
    ASSERT_TRUE(std::filesystem::exists(lock));
    const std::string before = rights();
    // Single quotes keep the leading blank of " 4242" as part of the argument; without them the
    // shell would drop it and pass a valid number.
    const std::string args = std::string("share --group '") + c.group + "'";
    const ToolRun shared = c.fileOwner != nullptr ? as(c.fileOwner, kSharedGroup, args) : run(args);
    EXPECT_EQ(shared.status, c.status) << shared.err;
    EXPECT_NE(shared.err.find(c.says), std::string::npos) << shared.err;
    // Compared whatever the exit status was, so a refusal that reports itself correctly but leaves
    // one changed right still fails.
    EXPECT_EQ(rights(), before);
  }
}

// The file is root's with mode 0644, so both other users can write it only through their entries
// in the access control list. If a save dropped the list, the second user would lose access even
// though the first one's save went well.
TEST_F(ToolAsAnotherUser, AnAccessControlListIsKept) {
  if (std::system("command -v setfacl >/dev/null") != 0) GTEST_SKIP() << "setfacl is not installed";
  ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
  if (std::system(("setfacl -m u:65534:rw,u:65533:rw \"" + file_ + "\" 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this file system keeps no access control lists";
  }
  const std::string before = facl();
  // Checked before the save, so that a missing getfacl or an entry that was never set shows up as
  // a failed precondition and not as a list lost by the tool.
  ASSERT_NE(before.find("user:65533:rw-"), std::string::npos) << before;
  ASSERT_EQ(as(kNobody, "", "set srq-poll-time 13").status, 0);
  const std::string after = facl();
  EXPECT_NE(after.find("user:65533:rw-"), std::string::npos) << after;
  // The mask caps what named users get: an entry of rw- under a mask of r-- would still be listed
  // but would no longer allow writing. Both lines are therefore checked, and the second user's
  // save below proves the effect.
  EXPECT_NE(after.find("mask::rw-"), std::string::npos) << after;
  // The other user the list names can still write the file.
  const ToolRun other = as(kOtherMember, "", "set srq-poll-time 14");
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(run("get srq-poll-time").out, "14\n");
}

TEST_F(Tool, AFailedSaveIsReportedWithItsStepAndReason) {
  // A link to a place where no directory can be made: nothing to read, so
  // the defaults, and a save that fails.
  const std::string path = dir_.file("nowhere.ini");
  // The link points into /proc, where not even root can create a directory, so the save fails for
  // any user who runs the tests.
  std::filesystem::create_symlink("/proc/no-such-dir/wrenfold.ini", path);
  const ToolRun r = run("--create --file \"" + path + "\" set srq-poll-time 1", false);
  EXPECT_EQ(r.status, 1);
  // The message names the path the user gave, then the step that failed, here mkdir, then the
  // system's reason, whose wording is left open.
  EXPECT_NE(r.err.find("could not save " + path + ": mkdir: "), std::string::npos) << r.err;

  // A file its owner marked read-only is left alone, and the tool says so.
  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
  age();
  const ToolRun marked = run("set srq-poll-time 2");
  EXPECT_EQ(marked.status, 1);
  // The whole text is compared, and it has to be the same when the tests run as root, whom the
  // mode 0444 alone would not stop from writing.
  EXPECT_EQ(marked.err, "iniconf: could not save " + file_ + ": save: " + file_ + " is marked read-only\n");
  EXPECT_TRUE(untouched());
}

// Eight identical commands start at once. If check and add were under separate locks, two could
// both find the name free and both add it. The script is only a way to start them together; the
// proof lies in counting the entries in the saved file.
TEST_F(Tool, TheSameAddAtOnceIsMadeOnce) {
  // The check that the name and the alias are free, and the add, are made
  // under one lock.
  constexpr int kCommands = 8;
  std::string script;
  for (int i = 0; i < kCommands; ++i) {
    // Errors are thrown away because the commands that come too late are expected to fail with
    // "already in the table" or "already used".
    script += "\"" INICONF_TOOL "\" --file \"" + file_ + "\" add GPIB0::9::INSTR --alias meter9 2>/dev/null & ";
  }
  std::system(("sh -c '" + script + "wait'").c_str());
  const std::string text = readText(file_);
  std::size_t entries = 0;
  std::size_t aliases = 0;
  // Counts matches by searching again from just after the last one. The "=" in front and the line
  // end behind restrict it to Name lines: in an alias line the same name stands between quotes.
  for (std::size_t at = 0; (at = text.find("=GPIB0::9::INSTR\n", at)) != std::string::npos; ++at) ++entries;
  for (std::size_t at = 0; (at = text.find("'meter9','GPIB0::9::INSTR'", at)) != std::string::npos; ++at) ++aliases;
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(aliases, 1u);
}

// The exported document is the file's own, so the dry run has nothing to report and its answer is
// known beforehand. What is measured is whether it answers at all while the lock is taken.
TEST_F(Tool, ADryRunTakesNoLock) {
  // Another program holds the lock for as long as it likes; a dry run still
  // answers at once, and changes nothing.
  const ToolRun exported = run("export");
  ASSERT_EQ(exported.status, 0);
  writeText(dir_.file("doc.json"), exported.out);
  age();
  const std::string lock = dir_.file(".wrenfold.ini.lock");
  writeText(lock, "");
  // A read-only descriptor is enough, as flock does not ask for write access even for an exclusive
  // lock. It has to stay open until the command is done, since closing it gives the lock up.
  const int held = ::open(lock.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  const ToolRun r = run("import \"" + dir_.file("doc.json") + "\" --dry-run");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "no changes\n");
  // A command that waited for the lock would need at least the whole time limit before giving up,
  // so finishing sooner shows that it never waited.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(CFG_SAVE_LOCK_TIMEOUT_MS));
  EXPECT_TRUE(untouched());
  ::close(held);
}
#endif

#if defined(__linux__)
// Forces one particular interleaving: the test holds the lock, sees that the command has read the
// file, changes the file, and only then lets go. Both cases would end differently if the command
// saved what it had planned on the first text.
TEST_F(Tool, CommandsPlanWithoutTheLockAndPlanAgainOnAFileChangedMeanwhile) {
  // Another program holds the save lock while the command starts: the
  // command reads the file all the same (it plans without the lock), then
  // waits for the lock to save. The other program saves another file
  // before it lets go, so what was planned on the first no longer holds:
  // the command must plan again on the second.
  const std::string taken =
      "[ALIASES]\nNumAliases=1\nAlias0='meter9','GPIB0::3::INSTR'\n\n"
      "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::3::INSTR\nEnabled0=1\nStatic0=1\n";
  const struct {
    const char* args;
    std::string first, second;  // the file the command reads first; the one the other program saves
    int status;
    std::string saved;    // the file at the end
    const char* message;  // in the errors, when it fails
  } cases[] = {
      // A whole text planned on the bytes read: the second file is mended.
      {"repair", readText(INICONF_FIXTURES "/lint/mendable.ini"), readText(INICONF_FIXTURES "/lint/damaged.ini"), 0,
       readText(INICONF_FIXTURES "/lint/damaged_repaired.ini"), ""},
      // A check that the alias is free, and the add: the other program took
      // the alias meanwhile.
      {"add GPIB0::9::INSTR --alias meter9", sample_, taken, 1, taken,
       "the alias meter9 is already used by GPIB0::3::INSTR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    writeText(file_, c.first);
    // Held in an optional so that the lock can be released in the middle of the loop body by
    // reset(), instead of at the end of the scope, when the command would already be waiting in
    // join().
    std::optional<inistore::SaveLock> other(std::in_place);
    platform::IoError error;
    ASSERT_TRUE(other->acquire(file_, std::chrono::milliseconds(CFG_SAVE_LOCK_TIMEOUT_MS), error)) << error.text();
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_CLOSE_NOWRITE fires when a descriptor opened only for reading is closed, which is the
    // moment the command has finished reading. The watch is set before the command starts, so the
    // event cannot be missed, and the test itself must not read the file until the poll is over.
    ASSERT_GE(::inotify_add_watch(watch, file_.c_str(), IN_CLOSE_NOWRITE), 0);
    ToolRun result{};
    // run() blocks until the tool has exited, so it needs a thread of its own while this one plays
    // the other program. result is written there and may be read here only after join().
    std::thread command([&] { result = run(c.args); });
    // The first read ends while the lock is still held. A tool that waited
    // for the lock before reading would never get here; the bound only
    // stops such a tool's test from hanging.
    ::pollfd ready{watch, POLLIN, 0};
    // poll gives the number of ready descriptors, so 1 means that the event came and 0 that two
    // minutes passed without it.
    const bool readUnlocked = ::poll(&ready, 1, 120'000) == 1;
    // Only an expectation, so the test goes on: leaving here by an assertion would destroy a
    // thread that was never joined, which ends the whole test program. The lock must also still be
    // released for the command to finish.
    EXPECT_TRUE(readUnlocked) << "the command did not read the file while another program held the lock";
    ::close(watch);
    // Written while the lock is still held, so the command cannot get the lock between the change
    // and its own save.
    writeText(file_, c.second);
    other.reset();  // lets go of the lock
    command.join();
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // For repair this is the mended form of the second file, not of the first. For add it is the
    // other program's text unchanged, because the alias was taken meanwhile and the command
    // refuses.
    EXPECT_EQ(readText(file_), c.saved);
  }
}
#endif

// Runs several editing commands in a row on one file, each starting from what the last one saved,
// and then checks both the meaning through show --json and the exact text. Serial settings and
// alias-only entries are what a careless rewrite of the list would lose.
TEST_F(Tool, AnEditingSessionKeepsAliasOnlyEntriesAndSerialSettings) {
  ASSERT_EQ(run("add ASRL2::INSTR --alias psu --system-name COM2 --baud 115200 --parity 2").status, 0);
  ASSERT_EQ(run("add TCPIP::scope2.lab::hislip0::INSTR --disabled").status, 0);
  ASSERT_EQ(run("alias TCPIP::scope2.lab::hislip0::INSTR scope2").status, 0);
  ASSERT_EQ(run("alias VXI0::MEMACC mem").status, 0);  // becomes an alias-only entry
  ASSERT_EQ(run("unalias dmm").status, 0);
  ASSERT_EQ(run("remove GPIB0::5::INSTR").status, 0);

  const ToolRun r = run("show --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto resources = nlohmann::json::parse(r.out)["resources"];
  std::vector<std::string> summary;
  for (const auto& x : resources) summary.push_back(x["name"].get<std::string>() + "|" + x["alias"].get<std::string>());
  // The list goes table by table with the alias-only entries at the end, so a new resource lands
  // behind the others of its table, not behind the whole list. Aliases in the file are numbered in
  // this same order, which is why psu becomes Alias0 although it was not the first one there.
  EXPECT_EQ(summary, (std::vector<std::string>{"GPIB0::22::INSTR|", "ASRL1::INSTR|", "ASRL2::INSTR|psu",
                                               "GPIB-VXI0::24::INSTR|", "TCPIP0::192.168.1.20::inst0::INSTR|scope",
                                               "TCPIP::scope2.lab::hislip0::INSTR|scope2", "GPIB-VXI0::MEMACC|frame",
                                               "VXI0::MEMACC|mem"}));
  // The indices follow the summary just checked: 1 and 2 are the two ASRL resources, 3 the
  // GPIB-VXI one and 5 the TCPIP one added as disabled.
  EXPECT_EQ(resources[1]["serial"]["baud_rate"], 19200);
  EXPECT_EQ(resources[1]["serial"]["system_name"], "COM1");
  EXPECT_EQ(resources[2]["serial"]["baud_rate"], 115200);
  EXPECT_EQ(resources[2]["serial"]["parity"], 2);
  EXPECT_EQ(resources[5]["enabled"], 0);
  EXPECT_EQ(resources[3]["address"], 24);
  // The tables and the alias list changed line by line; the settings and
  // comments outside them are as they were.
  EXPECT_EQ(
      readText(file_),
      edited(sample_,
             {{"NumOfResources=2\nName0=GPIB0::22", "NumOfResources=1\nName0=GPIB0::22"},
              {"Name1=GPIB0::5::INSTR\nEnabled1=0\nStatic1=0\n", ""},
              {"NumOfResources=1\nName0=ASRL1", "NumOfResources=2\nName0=ASRL1"},
              {"FlowCtrl0=0\n",
               "FlowCtrl0=0\nName1=ASRL2::INSTR\nEnabled1=1\nStatic1=1\nSystemName1=COM2\n"
               "BaudRate1=115200\nDataBits1=8\nParity1=2\nStopBits1=10\nFlowCtrl1=0\n"},
              {"NumOfResources=1\nName0=TCPIP0", "NumOfResources=2\nName0=TCPIP0"},
              {"Name0=TCPIP0::192.168.1.20::inst0::INSTR\nEnabled0=1\n",
               "Name0=TCPIP0::192.168.1.20::inst0::INSTR\nEnabled0=1\nName1=TCPIP::scope2.lab::hislip0::INSTR\n"
               "Enabled1=0\n"},
              {"NumAliases=3\nAlias0='dmm','GPIB0::22::INSTR'\nAlias1='scope','TCPIP0::192.168.1.20::inst0::INSTR'\n"
               "Alias2='frame','GPIB-VXI0::MEMACC'\n",
               "NumAliases=5\nAlias0='psu','ASRL2::INSTR'\nAlias1='scope','TCPIP0::192.168.1.20::inst0::INSTR'\n"
               "Alias2='scope2','TCPIP::scope2.lab::hislip0::INSTR'\nAlias3='frame','GPIB-VXI0::MEMACC'\n"
               "Alias4='mem','VXI0::MEMACC'\n"}}));
  EXPECT_EQ(run("get enet-connect-timeout").out, "10\n");
}

// Serial options take a word or the stored code. "--stop-bits 2" is a word and is stored as 20,
// while "--stop-bits 15" is the code for 1.5; parity 3 shows as mark and flow control 4 as
// dtr-dsr.
TEST_F(Tool, SerialSettingsInWordsOrCodes) {
  ASSERT_EQ(run("add ASRL2::INSTR --parity odd --stop-bits 2 --flow-control xon-xoff").status, 0);
  ASSERT_EQ(run("add ASRL3::INSTR --parity 3 --stop-bits 15 --flow-control 4").status, 0);
  const ToolRun text = run("list asrl");
  // Cuts one resource's row out of the table, from its name up to the line end, so that a match
  // cannot come from a neighbouring row. An unknown name gives an empty string, which fails the
  // check after it.
  const auto lineOf = [&](const std::string& name) {
    const auto at = text.out.find(name);
    return at == std::string::npos ? std::string() : text.out.substr(at, text.out.find('\n', at) - at);
  };
  EXPECT_NE(lineOf("ASRL2::INSTR").find("odd     2          xon-xoff"), std::string::npos) << text.out;
  EXPECT_NE(lineOf("ASRL3::INSTR").find("mark    1.5        dtr-dsr"), std::string::npos) << text.out;
  const auto json = nlohmann::json::parse(run("list asrl --json").out);
  EXPECT_EQ(json[1]["serial"]["parity"], 1);
  EXPECT_EQ(json[1]["serial"]["stop_bits"], 20);
  EXPECT_EQ(json[1]["serial"]["flow_control"], 1);
  // What the file could not mean: refused by add and edit alike, and
  // stored only with --force when it is a number.
  const std::string written = readText(file_);
  // forced tells what --force changes: a number without a word may be stored, but text that is
  // neither a word nor a number stays refused, because there would be nothing to store.
  const struct {
    const char* option;
    const char* message;
    bool forced;  // --force stores it
  } bad[] = {
      {"--parity weird", "--parity is none, odd, even, mark, space: weird", false},
      {"--parity 5", "--parity is none, odd, even, mark, space (--force stores another number): 5", true},
      {"--stop-bits 3.5", "--stop-bits is 1, 1.5, 2: 3.5", false},
      {"--stop-bits 12", "--stop-bits is 1, 1.5, 2 (--force stores another number): 12", true},
      {"--flow-control both", "--flow-control is none, xon-xoff, rts-cts, dtr-dsr: both", false},
      {"--flow-control 3", "--flow-control is none, xon-xoff, rts-cts, dtr-dsr (--force stores another number): 3",
       true},
      {"--data-bits 4", "--data-bits is 5 to 8 (--force stores another number): 4", true},
      {"--data-bits 9", "--data-bits is 5 to 8 (--force stores another number): 9", true},
      {"--baud 0", "--baud is a rate above 0 (--force stores another number): 0", true},
  };
  for (const auto& b : bad) {
    for (const char* command : {"edit ASRL1::INSTR ", "add ASRL4::INSTR "}) {
      const ToolRun r = run(command + std::string(b.option));
      EXPECT_EQ(r.status, 2) << command << b.option;
      EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    }
  }
  // Covers both commands for each bad value: no edit altered ASRL1, and no add left ASRL4 behind.
  EXPECT_EQ(readText(file_), written);
  // The edits pile up on the same resource, each changing one field. Where two cases set the same
  // field, the later one stays: data bits are 4 first and 9 at the end.
  for (const auto& b : bad) {
    EXPECT_EQ(run(std::string("edit ASRL1::INSTR --force ") + b.option).status, b.forced ? 0 : 2) << b.option;
  }
  const auto forced = nlohmann::json::parse(run("list asrl --json").out)[0]["serial"];
  // The whole object is compared, so this also shows that the system name, which no case touched,
  // came through the forced edits unchanged.
  EXPECT_EQ(forced, nlohmann::json({{"system_name", "COM1"},
                                    {"baud_rate", 0},
                                    {"data_bits", 9},
                                    {"parity", 5},
                                    {"stop_bits", 12},
                                    {"flow_control", 3}}));
}

// A code that no word names shows as the code, never as a word: stop-bits
// code 1 is not "1", which is code 10. Its form is taken back.
TEST_F(Tool, ARawSerialCodeShowsAsACode) {
  // The fixture holds two ASRL resources: one whose codes have words, and one with parity 9, stop
  // bits 1 and flow control 3, which have none.
  writeText(file_, readText(INICONF_FIXTURES "/raw_serial_codes.ini"));
  for (const char* command : {"list asrl", "show"}) {
    const ToolRun text = run(command);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("COM1         9600  8          even    1          dtr-dsr\n"), std::string::npos)
        << command << '\n'
        << text.out;
    EXPECT_NE(text.out.find("COM2         9600  8          code 9  code 1     code 3\n"), std::string::npos)
        << command << '\n'
        << text.out;
  }
  for (const char* command : {"list asrl --json", "export"}) {
    const auto json = nlohmann::json::parse(run(command).out);
    // list prints a bare array and export an object that holds one. The reference picks the right
    // level, so the checks below serve both.
    const auto& list = json.is_array() ? json : json["resources"];
    EXPECT_EQ(list[0]["serial"]["stop_bits"], 10) << command;
    EXPECT_EQ(list[1]["serial"]["stop_bits"], 1) << command;
    EXPECT_EQ(list[1]["serial"]["parity"], 9) << command;
    EXPECT_EQ(list[1]["serial"]["flow_control"], 3) << command;
  }
  // What is shown is read back: "code 1" stores 1, "1" stores 10.
  ASSERT_EQ(run("edit ASRL1::INSTR --force --stop-bits \"code 1\" --parity \"code 9\"").status, 0);
  ASSERT_EQ(run("edit ASRL2::INSTR --stop-bits 1").status, 0);
  const std::string text = readText(file_);
  // ASRL1 is entry 0 and ASRL2 is entry 1. The first edit needed --force because 9 and 1 are codes
  // without a word; the second did not, since there "1" is the word for one stop bit.
  EXPECT_NE(text.find("Parity0=9\nStopBits0=1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("StopBits1=10\n"), std::string::npos) << text;
}

// Follows an alias through the commands that accept it in place of a resource name. The refused
// cases come first, while the file must still be untouched; the later ones change it step by step.
TEST_F(Tool, AliasesAreNamesToo) {
  EXPECT_EQ(run("resolve dmm").out, "GPIB0::22::INSTR\n");
  const ToolRun none = run("resolve nobody");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no resource has the alias nobody"), std::string::npos) << none.err;
  // An alias that the alias list could not hold, or a person not type back.
  age();
  // Each one is quoted for the shell, so that the tool receives a single quote, a tab, a leading
  // blank and a trailing blank. The file puts aliases between single quotes, so a quote inside one
  // would end it early.
  for (const char* bad : {"\"it's\"", "\"tab\there\"", "\" lead\"", "\"trail \""}) {
    const ToolRun r = run(std::string("alias GPIB0::5::INSTR ") + bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("an alias cannot"), std::string::npos) << r.err;
  }
  EXPECT_EQ(run("add GPIB0::7::INSTR --alias \"x'y\"").status, 2);
  EXPECT_TRUE(untouched());
  // --force moves an alias; it is never given to two.
  EXPECT_EQ(run("alias GPIB0::5::INSTR dmm").status, 1);
  ASSERT_EQ(run("alias GPIB0::5::INSTR dmm --force").status, 0);
  EXPECT_EQ(run("resolve dmm").out, "GPIB0::5::INSTR\n");
  const auto all = nlohmann::json::parse(run("list --json").out);
  // Counted over the whole list, since resolving the alias alone would not show a resource that
  // wrongly kept it.
  int holders = 0;
  for (const auto& r : all) holders += r["alias"] == "dmm" ? 1 : 0;
  EXPECT_EQ(holders, 1);
  // remove and edit take an alias for the resource it stands for.
  ASSERT_EQ(run("edit scope --disable").status, 0);
  EXPECT_EQ(nlohmann::json::parse(run("list tcpip --json").out)[0]["enabled"], 0);
  ASSERT_EQ(run("remove scope").status, 0);
  EXPECT_EQ(run("resolve scope").status, 1);
  // Removing by alias must take the resource out of its table, not just the alias, so the address
  // is looked for as well.
  EXPECT_EQ(run("list tcpip --json").out.find("192.168.1.20"), std::string::npos);
}

// The output must say when an alias was taken from somewhere or ended up outside the tables, since
// the user may not have meant that. Giving an alias to a resource that is in a table and had none
// prints nothing.
TEST_F(Tool, AliasCommandsSayWhatTheyReplacedOrMade) {
  const struct {
    const char* args;
    const char* out;
  } cases[] = {
      {"alias GPIB0::22::INSTR meter", "replaced the alias dmm of GPIB0::22::INSTR\n"},
      {"alias GPIB0::5::INSTR psu", ""},
      {"alias GPIB0::9::INSTR nine",
       "GPIB0::9::INSTR is in no table: the alias nine makes an alias-only entry for it\n"},
      {"alias GPIB0::5::INSTR dmm --force", "moved the alias dmm from GPIB0::22::INSTR\n"},
      {"alias GPIB-VXI0::MEMACC vxiframe", "replaced the alias frame of GPIB-VXI0::MEMACC\n"},
      {"add GPIB0::7::INSTR --alias scope --force", "moved the alias scope from TCPIP0::192.168.1.20::inst0::INSTR\n"},
  };
  for (const auto& c : cases) {
    // Each message depends on who holds which alias in the sample, so it is written again before
    // each case.
    writeText(file_, sample_);
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

// Two resources with one alias can only come from outside, so the text is edited by hand. The
// command names both and picks neither, and its output stays empty so that a script does not go on
// with half an answer. Other aliases in the same file still resolve.
TEST_F(Tool, ResolveOfAnAliasOfTwoResourcesSaysSo) {
  writeText(file_, edited(sample_, {{"Alias2='frame','GPIB-VXI0::MEMACC'", "Alias2='dmm','GPIB0::5::INSTR'"}}));
  const ToolRun r = run("resolve dmm");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "iniconf: the alias dmm names 2 resources: GPIB0::22::INSTR GPIB0::5::INSTR\n");
  EXPECT_EQ(run("resolve scope").out, "TCPIP0::192.168.1.20::inst0::INSTR\n");
}

TEST_F(Tool, AnAliasMovedByTheToolAndAProgramAtOnceNamesOneResource) {
  // A program reads the list and moves dmm; meanwhile the tool moves it
  // elsewhere. Whichever saves last has it where it put it.
  const std::string aliases =
      "Alias0='dmm','GPIB0::22::INSTR'\nAlias1='scope','TCPIP0::192.168.1.20::inst0::INSTR'\n"
      "Alias2='frame','GPIB-VXI0::MEMACC'";
  const std::string tail = "Alias1='scope','TCPIP0::192.168.1.20::inst0::INSTR'\nAlias2='frame','GPIB-VXI0::MEMACC'";
  // Each pair of places is run in both saving orders. The two expected texts say what the alias
  // list looks like when the program or the tool has the last word.
  const struct {
    const char* tool;     // where the tool's alias --force puts dmm
    const char* program;  // where the program puts it
    std::string programsAliases;
    std::string toolsAliases;
  } cases[] = {
      // The tool's place is in no table: an alias-only entry, which goes
      // when it loses the alias.
      {"GPIB0::3::INSTR", "GPIB0::5::INSTR", "Alias0='dmm','GPIB0::5::INSTR'\n" + tail,
       "Alias0='scope','TCPIP0::192.168.1.20::inst0::INSTR'\nAlias1='frame','GPIB-VXI0::MEMACC'\n"
       "Alias2='dmm','GPIB0::3::INSTR'"},
      {"GPIB0::5::INSTR", "ASRL1::INSTR", "Alias0='dmm','ASRL1::INSTR'\n" + tail,
       "Alias0='dmm','GPIB0::5::INSTR'\n" + tail},
  };
  for (const auto& c : cases) {
    // The program has made its change in memory before the tool runs in either round. The flag
    // decides only whether it closes, and so saves, before or after the tool.
    for (const bool programLast : {true, false}) {
      SCOPED_TRACE(std::string(c.tool) + (programLast ? ", the program saves last" : ", the tool saves last"));
      writeText(file_, sample_);
      CfgHandle* program = nullptr;
      ASSERT_EQ(config::openConfigAt(file_.c_str(), &program), config::Status::Ok);
      // Changes the open handle's list without saving it. The file still has dmm in its old place
      // when the tool reads it in the round where the program saves last.
      ASSERT_EQ(testing_support::editList(program, [&](auto& l) { testing_support::moveAlias(l, "dmm", c.program); }),
                CFG_SUCCESS);
      if (!programLast) {
        ASSERT_EQ(cfgClose(program), CFG_SUCCESS);
      }
      const ToolRun moved = run(std::string("alias ") + c.tool + " dmm --force");
      ASSERT_EQ(moved.status, 0) << moved.err;
      if (programLast) {
        ASSERT_EQ(cfgClose(program), CFG_SUCCESS);
      }
      // The entire file is compared, not just the alias lines, so a save that put back an old copy
      // of some other section would be noticed.
      EXPECT_EQ(readText(file_), edited(sample_, {{aliases, programLast ? c.programsAliases : c.toolsAliases}}));
      EXPECT_EQ(run("resolve dmm").out, std::string(programLast ? c.program : c.tool) + "\n");
    }
  }
}

// Takes the list before and after two edits and compares them entry by entry. The size is asserted
// first, because the loop indexes both arrays with one counter.
TEST_F(Tool, EditChangesOneResourceInItsPlace) {
  const auto before = nlohmann::json::parse(run("list --json").out);
  ASSERT_EQ(run("edit ASRL1::INSTR --baud 57600 --no-static").status, 0);
  ASSERT_EQ(run("edit GPIB-VXI0::24::INSTR --address 31").status, 0);
  const auto after = nlohmann::json::parse(run("list --json").out);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i]["name"], before[i]["name"]) << i;  // every resource keeps its place
    EXPECT_EQ(after[i]["alias"], before[i]["alias"]) << i;
  }
  EXPECT_EQ(after[2]["serial"]["baud_rate"], 57600);
  EXPECT_EQ(after[2]["static"], 0);
  EXPECT_EQ(after[2]["enabled"], before[2]["enabled"]);  // what is not given stays
  EXPECT_EQ(after[3]["address"], 31);
  // Status 2 here and on the next line, because the option does not fit the kind of resource:
  // TCPIP entries have no static flag, and a GPIB one has no baud rate. The last case gives 1,
  // since the option fits but there is no such resource.
  EXPECT_EQ(run("edit TCPIP0::192.168.1.20::inst0::INSTR --static").status, 2);
  EXPECT_EQ(run("edit GPIB0::22::INSTR --baud 9600").status, 2);
  EXPECT_EQ(run("edit GPIB0::99::INSTR --disable").status, 1);
}

// Fixes the forms that other programs parse, which is why whole outputs are compared and not
// pieces of them.
TEST_F(Tool, OutputForScripts) {
  // Rows only, every cell there: an empty alias prints as "-".
  const ToolRun gpib = run("list gpib --no-header");
  EXPECT_EQ(gpib.out, "  GPIB0::22::INSTR  dmm    yes      yes\n  GPIB0::5::INSTR   -      no       no\n");
  // Bare names and aliases, as the shell completions ask for them: the
  // alias-only entries too, in the full list's order.
  EXPECT_EQ(run("list --names").out,
            "GPIB0::22::INSTR\nGPIB0::5::INSTR\nASRL1::INSTR\nGPIB-VXI0::24::INSTR\n"
            "TCPIP0::192.168.1.20::inst0::INSTR\nGPIB-VXI0::MEMACC\n");
  // Resources without an alias are left out instead of printed as blank lines. Asking for names
  // and aliases together is refused, since the two lists could not be told apart afterwards.
  EXPECT_EQ(run("list --aliases").out, "dmm\nscope\nframe\n");
  EXPECT_EQ(run("list gpib --aliases").out, "dmm\n");
  EXPECT_EQ(run("list --names --aliases").status, 2);
  // Names from stdin, CRLF line ends and all.
  writeText(dir_.file("names.txt"), "GPIB0::1::INSTR\r\nmyDmm\r\n");
  // The redirection is part of args and so reaches the shell, while "-" tells the tool to read its
  // names from there. Status 1 comes from the one invalid name, although the other was fine.
  const ToolRun checked = run("check - < \"" + dir_.file("names.txt") + "\"", false);
  EXPECT_EQ(checked.status, 1);
  EXPECT_EQ(checked.out, "GPIB0::1::INSTR: GPIB\nmyDmm: invalid\n");
}

// Takes one document through export, import, diff and dry run between two files. The empty station
// file exists beforehand, so import needs no --create.
TEST_F(Tool, MovingAConfigurationToAnotherStation) {
  // Export, import into an empty file, export again: the same document.
  const ToolRun exported = run("export");
  ASSERT_EQ(exported.status, 0) << exported.err;
  const auto doc = nlohmann::json::parse(exported.out);
  EXPECT_EQ(doc["format"], "iniconf/1");
  EXPECT_EQ(doc["settings"]["srq_poll_time"], 500);
  EXPECT_FALSE(doc["settings"].contains("unload_passports"));  // not in the file, not in the document
  EXPECT_EQ(doc["boards"]["1"], false);
  EXPECT_EQ(doc["alias_only"][0]["alias"], "frame");
  writeText(dir_.file("bench3.json"), exported.out);
  const std::string station = dir_.file("station7.ini");
  const std::string withStation = "--file \"" + station + "\" ";
  writeText(station, "");
  ASSERT_EQ(run(withStation + "import \"" + dir_.file("bench3.json") + "\"", false).status, 0);
  // Each section where its first setting or resource made it, with the
  // system's line ends, as a new file gets them.
  EXPECT_EQ(readText(station), testing_support::nativeText(readText(INICONF_FIXTURES "/imported_wrenfold.ini")));
  // Compared as text, so the order of the fields and the resources must survive the trip as well
  // as the values.
  EXPECT_EQ(run(withStation + "export", false).out, exported.out);
  // Imported onto the file it came from, it changes not a byte.
  ASSERT_EQ(run("import \"" + dir_.file("bench3.json") + "\"").status, 0);
  EXPECT_EQ(readText(file_), sample_);
  // The two files are laid out differently, with sections in another order and without the
  // sample's comments, and still count as equal, because diff compares meaning.
  EXPECT_EQ(run("diff \"" + file_ + "\" \"" + station + "\"", false).status, 0);

  // diff names what differs; a dry run prints what an import would change
  // and writes nothing.
  ASSERT_EQ(run(withStation + "edit dmm --disable", false).status, 0);
  ASSERT_EQ(run(withStation + "set srq-poll-time 250", false).status, 0);
  const ToolRun diff = run("diff \"" + file_ + "\" \"" + station + "\"", false);
  EXPECT_EQ(diff.status, 1);
  // Changes read from the first file to the second, so the sample's 500 stands on the left. The
  // dry run below goes the other way, from the station's present state to the document, and shows
  // the same two changes reversed.
  EXPECT_EQ(diff.out, "settings.srq_poll_time: 500 -> 250\nresource GPIB0::22::INSTR.enabled: 1 -> 0\n");
  // Hides the helper function of the same name for the rest of this test; a call of edited()
  // further down would not compile.
  const std::string edited = readText(station);
  const ToolRun dry = run(withStation + "import \"" + dir_.file("bench3.json") + "\" --dry-run", false);
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out, "settings.srq_poll_time: 250 -> 500\nresource GPIB0::22::INSTR.enabled: 0 -> 1\n");
  EXPECT_EQ(readText(station), edited);

  // A document read from stdin, CRLF line ends and all.
  std::string crlf;
  // Puts a CR in front of each LF, turning the exported text into what a Windows editor or shell
  // would hand over.
  for (const char c : exported.out) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  writeText(dir_.file("crlf.json"), crlf);
  EXPECT_EQ(run(withStation + "import - < \"" + dir_.file("crlf.json") + "\"", false).status, 0);
  // The import from stdin also undid the two changes made above, which is why the export matches
  // the first one again.
  EXPECT_EQ(run(withStation + "export", false).out, exported.out);
}

// A part that the document leaves out is kept as the file has it, while a part that is present but
// empty clears it. The cases pair the two: "resources": [] empties the tables, but the alias-only
// entry stays because alias_only is not mentioned.
TEST_F(Tool, AnImportReplacesOnlyWhatTheDocumentHolds) {
  const auto exported = nlohmann::json::parse(run("export").out);
  // The three sections that disappear as a whole when the import brings no resources. The TCPIP
  // section is not among them: it stays with a count of 0. The aliases of removed resources go
  // too, so the count falls from 3 to 1 and frame becomes Alias0.
  const std::string tables =
      "[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::22::INSTR\nEnabled0=1\nStatic0=1\nName1=GPIB0::5::INSTR\n"
      "Enabled1=0\nStatic1=0\n\n[ASRL-RSRC-ALIAS]\nNumOfResources=1\nName0=ASRL1::INSTR\nEnabled0=1\nStatic0=1\n"
      "SystemName0=COM1\nBaudRate0=19200\nDataBits0=8\nParity0=0\nStopBits0=10\nFlowCtrl0=0\n\n"
      "[GPIB-VXI-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB-VXI0::24::INSTR\nEnabled0=1\nStatic0=1\nAddress0=24\n\n";
  const struct {
    const char* what;
    std::function<nlohmann::json()> document;
    TextEdits edits;  // of the sample; none: the file is not written at all
  } cases[] = {
      {"settings only",
       [] {
         return nlohmann::json{{"format", "iniconf/1"}, {"settings", {{"srq_poll_time", 9}}}};
       },
       {{"SRQPollTime=500", "SRQPollTime=9"}}},
      {"boards only",
       [] {
         return nlohmann::json{{"format", "iniconf/1"}, {"boards", {{"1", true}, {"150", false}}}};
       },
       {{"Board1=0\n", "Board1=1\nBoard150=0\n"}}},
      {"no resources at all",
       [] {
         return nlohmann::json{{"format", "iniconf/1"}, {"resources", nlohmann::json::array()}};
       },
       {{tables, ""},
        {"NumOfResources=1\nName0=TCPIP0::192.168.1.20::inst0::INSTR\nEnabled0=1\n", "NumOfResources=0\n"},
        {"NumAliases=3\nAlias0='dmm','GPIB0::22::INSTR'\nAlias1='scope','TCPIP0::192.168.1.20::inst0::INSTR'\n",
         "NumAliases=1\n"},
        {"Alias2='frame'", "Alias0='frame'"}}},
      {"no alias-only entries",
       [] {
         // array() is called because an empty pair of braces would not give an empty JSON array,
         // and the case is about a list that is present but has nothing in it.
         return nlohmann::json{{"format", "iniconf/1"}, {"alias_only", nlohmann::json::array()}};
       },
       {{"NumAliases=3", "NumAliases=2"}, {"Alias2='frame','GPIB-VXI0::MEMACC'\n", ""}}},
      {"other alias-only entries",
       [] {
         // The extra braces matter: the outer pair makes the array and the inner one the object.
         // With one pair fewer, the library would read the two fields as a single object instead
         // of a list of one.
         return nlohmann::json{{"format", "iniconf/1"}, {"alias_only", {{{"name", "VXI0::MEMACC"}, {"alias", "mem"}}}}};
       },
       {{"Alias2='frame','GPIB-VXI0::MEMACC'", "Alias2='mem','VXI0::MEMACC'"}}},
      {"the tables, keeping the alias-only entries",
       [&] {
         nlohmann::json d = exported;
         d.erase("alias_only");
         d.erase("settings");
         // Only the first alias differs from the file. Resources are given in full and alias_only
         // is left out, so the frame entry must stay though the document does not name it.
         d["resources"][0]["alias"] = "meter";
         return d;
       },
       {{"Alias0='dmm'", "Alias0='meter'"}}},
      {"serial settings in words",
       [&] {
         nlohmann::json d = exported;
         // The words are stored as their codes: even becomes 2, 1.5 becomes 15 and rts-cts becomes
         // 2. The last case uses words for the codes the file already has and so must not write.
         d["resources"][2]["serial"].update({{"parity", "even"}, {"stop_bits", "1.5"}, {"flow_control", "rts-cts"}});
         return d;
       },
       {{"Parity0=0\nStopBits0=10\nFlowCtrl0=0", "Parity0=2\nStopBits0=15\nFlowCtrl0=2"}}},
      {"the file's own document", [&] { return exported; }, {}},
      {"settings as the file has them",
       [] {
         return nlohmann::json{{"format", "iniconf/1"}, {"settings", {{"srq_poll_time", 500}}}};
       },
       {}},
      {"words for the codes the file has",
       [&] {
         nlohmann::json d = exported;
         d["resources"][2]["serial"].update({{"parity", "none"}, {"stop_bits", "1"}});
         return d;
       },
       {}},
  };
  for (const auto& c : cases) {
    writeText(file_, sample_);
    age();
    writeText(dir_.file("doc.json"), c.document().dump());
    const ToolRun r = run("import \"" + dir_.file("doc.json") + "\"");
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(readText(file_), edited(sample_, c.edits)) << c.what;
    // An import that changes nothing must leave the time alone as well, which matters to programs
    // that watch the file.
    EXPECT_TRUE(!c.edits.empty() || untouched()) << c.what;
  }
}

// Each case holds two small files and the exact report. Spelling, key order, letter case and
// comments do not count, and a board that is not listed counts as flagged.
TEST_F(Tool, DiffComparesWhatTheFilesMean) {
  const std::string asrl =
      "[ASRL-RSRC-ALIAS]\nNumOfResources=1\nName0=ASRL1::INSTR\nEnabled0=1\nStatic0=0\nSystemName0=COM1\n"
      "BaudRate0=9600\nDataBits0=8\nParity0=0\nStopBits0=10\nFlowCtrl0=0\n";
  // In the case on boards, the first file has 10 and 2 off and 150 on, and the second lists only 2
  // as on. 2 and 10 change from false to true, 10 because it is absent and so flagged, while 150
  // is flagged on both sides and is not reported. The order is by number, so 2 comes before 10,
  // unlike in the file.
  const struct {
    const char* what;
    std::string a, b;
    const char* out;
    int status;
  } cases[] = {
      {"a board the file lacks is flagged", "[GPIB-CONFIG]\nBoard3=1\n", "[GPIB-CONFIG]\n", "", 0},
      {"boards in number order", "[GPIB-CONFIG]\nBoard10=0\nBoard2=0\nBoard150=1\n", "[GPIB-CONFIG]\nBoard2=1\n",
       "boards.2: false -> true\nboards.10: false -> true\n", 1},
      {"only the serial field that differs", asrl, edited(asrl, {{"BaudRate0=9600", "BaudRate0=19200"}}),
       "resource ASRL1::INSTR.serial.baud_rate: 9600 -> 19200\n", 1},
      {"the same entries written otherwise",
       "[gpib-rsrc-alias]\nname0=GPIB0::1::INSTR\nstatic0=1\nenabled0=1\nNumOfResources=1\n",
       "; kept by hand\n[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=1\n", "", 0},
      {"resources and aliases",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::1::INSTR\nEnabled0=1\nName1=GPIB0::2::INSTR\n"
       "[ALIASES]\nNumAliases=2\nAlias0='dmm','GPIB0::1::INSTR'\nAlias1='mem','VXI0::MEMACC'\n",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::1::INSTR\nEnabled0=1\nName1=GPIB0::3::INSTR\n"
       "[ALIASES]\nNumAliases=2\nAlias0='meter','GPIB0::1::INSTR'\nAlias1='m2','VXI0::MEMACC'\n",
       "- resource GPIB0::2::INSTR\nresource GPIB0::1::INSTR.alias: \"dmm\" -> \"meter\"\n+ resource GPIB0::3::INSTR\n"
       "- alias-only VXI0::MEMACC (alias mem)\n+ alias-only VXI0::MEMACC (alias m2)\n",
       1},
      {"a name twice", "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::1::INSTR\n",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::1::INSTR\nName1=GPIB0::1::INSTR\nEnabled1=1\n",
       "+ resource GPIB0::1::INSTR (entry 2)\n", 1},
  };
  const std::string a = dir_.file("a.ini");
  const std::string b = dir_.file("b.ini");
  for (const auto& c : cases) {
    writeText(a, c.a);
    writeText(b, c.b);
    const ToolRun r = run("diff \"" + a + "\" \"" + b + "\"", false);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
  // Two files are needed to compare: a missing or unreadable one is named.
  const std::string missing = dir_.file("none.ini");
  const std::string directory = dir_.file("directory.ini");
  std::filesystem::create_directory(directory);
  // Each unusable file is tried on both sides. The result is 2 and not 1, so that a script can
  // tell "could not compare" from "they differ".
  for (const std::string& other : {missing, directory}) {
    for (const std::string& args : {"\"" + a + "\" \"" + other + "\"", "\"" + other + "\" \"" + a + "\""}) {
      const ToolRun r = run("diff " + args, false);
      EXPECT_EQ(r.status, 2) << args;
      EXPECT_EQ(r.out, "") << args;
      EXPECT_NE(r.err.find(other), std::string::npos) << r.err;
    }
  }
}

// An exported document on either side means what import would make of
// it, its fields left out at their defaults; a file that is neither a
// configuration nor a document is refused, not taken for an empty one.
TEST_F(Tool, DiffReadsAnExportedDocumentOnEitherSide) {
  const std::string exported = dir_.file("exported.json");
  writeText(exported, run("export").out);
  const std::string asrl = dir_.file("asrl.ini");
  writeText(asrl,
            "[ASRL-RSRC-ALIAS]\nNumOfResources=1\nName0=ASRL1::INSTR\nEnabled0=1\nStatic0=0\nSystemName0=COM1\n"
            "BaudRate0=9600\nDataBits0=8\nParity0=0\nStopBits0=10\nFlowCtrl0=0\n");
  // Leaves out everything but the system name and the stop bits. The other fields take their
  // defaults: enabled, not static, 9600 baud, 8 data bits, no parity and no flow control. The file
  // above spells out those same values, so stop bits, 10 against 15, is the only difference left.
  const std::string brief = dir_.file("brief.json");
  writeText(brief,
            R"({"format": "iniconf/1", "resources": [{"name": "ASRL1::INSTR", "serial": {"system_name": "COM1",
                "stop_bits": "1.5"}}]})");
  const struct {
    std::string a, b;
    const char* out;
    int status;
  } cases[] = {
      {file_, exported, "", 0},
      {exported, file_, "", 0},
      {exported, exported, "", 0},
      {asrl, brief, "resource ASRL1::INSTR.serial.stop_bits: 10 -> 15\n", 1},
      {brief, asrl, "resource ASRL1::INSTR.serial.stop_bits: 15 -> 10\n", 1},
  };
  for (const auto& c : cases) {
    const ToolRun r = run("diff \"" + c.a + "\" \"" + c.b + "\"", false);
    EXPECT_EQ(r.status, c.status) << c.a << ' ' << c.b << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.a << ' ' << c.b;
  }
  // Three ways of being neither kind of file: valid JSON of another shape, a document cut off in
  // the middle, and plain text without a section. Each gets its own reason, so the user learns
  // what was expected.
  const struct {
    const char* file;
    const char* text;
    const char* reason;
  } unreadable[] = {
      {"other.json", R"({"name": "GPIB0::22::INSTR"})", "$.name: unknown field"},
      {"cut.json", "{\"format\": \"iniconf/1\", \"resources\": [", "parse error"},
      {"notes.txt", "bench 3: the meter is on GPIB0::22\n", "it has no section"},
  };
  for (const auto& u : unreadable) {
    const std::string path = dir_.file(u.file);
    writeText(path, u.text);
    for (const std::string& args : {"\"" + path + "\" \"" + file_ + "\"", "\"" + file_ + "\" \"" + path + "\""}) {
      const ToolRun r = run("diff " + args, false);
      EXPECT_EQ(r.status, 2) << args;
      // No partial report may come out: an empty output with status 2 cannot be mistaken for two
      // equal files.
      EXPECT_EQ(r.out, "") << args;
      EXPECT_NE(r.err.find(path + " is neither a configuration file"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(u.reason), std::string::npos) << r.err;
    }
  }
}

TEST_F(Tool, TextThatIsNotUtf8GoesThroughJsonAndBack) {
  // Latin-1 bytes, as a Windows program on an ANSI code page writes them.
  writeText(file_, readText(INICONF_FIXTURES "/ansi_text.ini"));
  for (const char* args : {"show --json", "list --json", "list asrl --json", "export"}) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    // The parser rejects bytes that are not valid UTF-8, so passing it shows that no raw Latin-1
    // byte reached the output.
    EXPECT_TRUE(nlohmann::json::accept(r.out)) << args;
  }
  const ToolRun exported = run("export");
  const auto doc = nlohmann::json::parse(exported.out);
  // Text that is not UTF-8 becomes an object with the one field latin1, in which each byte stands
  // as the character of the same number: byte 0xFC turns into U+00FC. The wrapper tells import to
  // make single bytes of it again.
  EXPECT_EQ(doc["resources"][0]["alias"], nlohmann::json({{"latin1", "Waage K\u00fcche"}}));
  EXPECT_EQ(doc["resources"][0]["serial"]["system_name"], nlohmann::json({{"latin1", "P\u00f6rt 1"}}));
  EXPECT_EQ(doc["alias_only"][0]["alias"], nlohmann::json({{"latin1", "m\u00e9moire"}}));
  EXPECT_EQ(nlohmann::json::parse(run("list --json").out)[1]["alias"], doc["alias_only"][0]["alias"]);
  // Imported, the same bytes come back.
  writeText(dir_.file("doc.json"), exported.out);
  const std::string station = dir_.file("station7.ini");
  writeText(station, "");
  ASSERT_EQ(run("--file \"" + station + "\" import \"" + dir_.file("doc.json") + "\"", false).status, 0);
  // The literal is split after \xfc because a hex escape takes in as many hex digits as follow,
  // and the "c" of "che" is one. The other two escapes are followed by "m" and "r", which are not,
  // so they need no split.
  EXPECT_EQ(readText(station), testing_support::nativeText("[TCPIP-RSRCS]\nSynchronizeAllSocket=0\n"
                                                           "SynchronizeAllVxi11=1\nNumOfResources=0\n\n"
                                                           "[ALIASES]\nAlias0='Waage K\xfc"
                                                           "che','ASRL1::INSTR'\nAlias1='m\xe9moire','VXI0::MEMACC'\n"
                                                           "NumAliases=2\n\n"
                                                           "[ASRL-RSRC-ALIAS]\nName0=ASRL1::INSTR\nEnabled0=1\n"
                                                           "Static0=1\nSystemName0=P\xf6rt 1\nBaudRate0=9600\n"
                                                           "DataBits0=8\nParity0=0\nStopBits0=10\nFlowCtrl0=0\n"
                                                           "NumOfResources=1\n"));
  EXPECT_EQ(run("--file \"" + station + "\" export", false).out, exported.out);
  // Onto the file it came from, it changes nothing, and writes nothing.
  const std::string before = testing_support::fileIdentity(file_);
  ASSERT_EQ(run("import \"" + dir_.file("doc.json") + "\"").status, 0);
  // Time and contents together, since equal bytes alone would not show that the file was left
  // unwritten. untouched() cannot be used here because the file does not hold the sample.
  EXPECT_EQ(testing_support::fileIdentity(file_), before);
}

// Spells out the default of each field for the four kinds of resource. Static is 0 here, unlike
// with the add command, which makes a resource static unless told --dynamic. The TCPIP entry has
// no Static line at all, and the empty system name is still written as a key.
TEST_F(Tool, AnImportedEntryGetsTheDefaultsOfTheFieldsItLeavesOut) {
  // Enabled, not static, address 0, and the serial defaults; the document
  // gives only names.
  writeText(dir_.file("doc.json"),
            R"({"format": "iniconf/1", "resources": [{"name": "GPIB0::22::INSTR"}, {"name": "ASRL1::INSTR"},)"
            R"( {"name": "GPIB-VXI0::24::INSTR"}, {"name": "TCPIP0::10.0.0.5::inst0::INSTR"}]})");
  const std::string station = dir_.file("station7.ini");
  writeText(station, "");
  ASSERT_EQ(run("--file \"" + station + "\" import \"" + dir_.file("doc.json") + "\"", false).status, 0);
  EXPECT_EQ(readText(station),
            testing_support::nativeText(
                "[TCPIP-RSRCS]\nSynchronizeAllSocket=0\nSynchronizeAllVxi11=1\nNumOfResources=1\n"
                "Name0=TCPIP0::10.0.0.5::inst0::INSTR\nEnabled0=1\n\n"
                "[GPIB-RSRC-ALIAS]\nName0=GPIB0::22::INSTR\nEnabled0=1\nStatic0=0\nNumOfResources=1\n\n"
                "[ASRL-RSRC-ALIAS]\nName0=ASRL1::INSTR\nEnabled0=1\nStatic0=0\nSystemName0=\nBaudRate0=9600\n"
                "DataBits0=8\nParity0=0\nStopBits0=10\nFlowCtrl0=0\nNumOfResources=1\n\n"
                "[GPIB-VXI-RSRC-ALIAS]\nName0=GPIB-VXI0::24::INSTR\nEnabled0=1\nStatic0=0\nAddress0=0\n"
                "NumOfResources=1\n\n"
                "[ALIASES]\nNumAliases=0\n"));
}

// Starts from a valid document and breaks one thing per case, so the error can have only that
// cause. Each message begins with the path of the offending value, such as $.resources[1].alias,
// counting from 0.
TEST_F(Tool, AnImportThatIsNotAValidDocumentWritesNothing) {
  const auto doc = nlohmann::json::parse(run("export").out);
  // The number cases sit just outside their range: 4294967296 is 2 to the power of 32, one more
  // than fits, and 65536 does the same for a 16-bit board number. The strings with a NUL are built
  // with an explicit length, 18 and 5, because otherwise they would end at the NUL and the case
  // would test nothing.
  const struct {
    const char* what;
    std::function<void(nlohmann::json&)> spoil;
    const char* message;
  } cases[] = {
      {"unknown field", [](nlohmann::json& d) { d["resources"][1]["colour"] = "red"; },
       "$.resources[1].colour: unknown field"},
      {"invalid name", [](nlohmann::json& d) { d["resources"][2]["name"] = "nonsense"; },
       "$.resources[2].name: not a valid resource name"},
      {"wrong type", [](nlohmann::json& d) { d["settings"]["srq_poll_time"] = "fast"; },
       "$.settings.srq_poll_time: expected an unsigned 32-bit number"},
      {"board", [](nlohmann::json& d) { d["boards"]["7"] = 1; }, "$.boards.7: expected true or false"},
      {"format", [](nlohmann::json& d) { d["format"] = "other/2"; }, "$.format: expected \"iniconf/1\""},
      {"quote in an alias", [](nlohmann::json& d) { d["alias_only"][0]["alias"] = "it's"; },
       "$.alias_only[0].alias: an alias cannot hold a single quote"},
      // Numbers of more than 32 bits, or not whole and unsigned.
      {"setting of 33 bits", [](nlohmann::json& d) { d["settings"]["srq_poll_time"] = 4294967296u; },
       "$.settings.srq_poll_time: expected an unsigned 32-bit number"},
      {"setting of 64 bits", [](nlohmann::json& d) { d["settings"]["min_async_count"] = 18446744073709551615u; },
       "$.settings.min_async_count: expected an unsigned 32-bit number"},
      {"setting beyond 64 bits", [](nlohmann::json& d) { d["settings"]["start_debug"] = 1e20; },
       "$.settings.start_debug: expected an unsigned 32-bit number"},
      {"negative setting", [](nlohmann::json& d) { d["settings"]["start_debug"] = -1; },
       "$.settings.start_debug: expected an unsigned 32-bit number"},
      {"enabled of 33 bits", [](nlohmann::json& d) { d["resources"][0]["enabled"] = 4294967296u; },
       "$.resources[0].enabled: expected an unsigned 32-bit number"},
      {"address of 33 bits", [](nlohmann::json& d) { d["resources"][3]["address"] = 4294967296u; },
       "$.resources[3].address: expected an unsigned 32-bit number"},
      {"baud rate of 33 bits", [](nlohmann::json& d) { d["resources"][2]["serial"]["baud_rate"] = 4294967296u; },
       "$.resources[2].serial.baud_rate: expected an unsigned 32-bit number"},
      // Board numbers in plain decimal only, as the export writes them.
      {"board in hex", [](nlohmann::json& d) { d["boards"]["0x10"] = true; }, "$.boards.0x10: expected a board number"},
      {"board with zeros", [](nlohmann::json& d) { d["boards"]["007"] = true; },
       "$.boards.007: expected a board number"},
      {"board with a sign", [](nlohmann::json& d) { d["boards"]["+1"] = true; },
       "$.boards.+1: expected a board number"},
      {"board with a blank", [](nlohmann::json& d) { d["boards"][" 1"] = true; },
       "$.boards. 1: expected a board number"},
      {"board of 17 bits", [](nlohmann::json& d) { d["boards"]["65536"] = true; },
       "$.boards.65536: expected a board number"},
      {"board of 33 bits", [](nlohmann::json& d) { d["boards"]["4294967296"] = true; },
       "$.boards.4294967296: expected a board number"},
      {"empty board", [](nlohmann::json& d) { d["boards"][""] = true; }, "$.boards.: expected a board number"},
      // Names and aliases that the alias list would hold twice, matched as
      // the commands match them, whatever their case.
      {"a name twice", [](nlohmann::json& d) { d["resources"][1]["name"] = "gpib0::22::instr"; },
       "$.resources[1].name: the name gpib0::22::instr is also that of $.resources[0]"},
      {"an alias twice", [](nlohmann::json& d) { d["resources"][1]["alias"] = "DMM"; },
       "$.resources[1].alias: the alias DMM is also that of $.resources[0]"},
      {"an alias-only entry's alias twice", [](nlohmann::json& d) { d["alias_only"][0]["alias"] = "scope"; },
       "$.alias_only[0].alias: the alias scope is also that of $.resources[4]"},
      {"an alias of an entry the import keeps",
       [](nlohmann::json& d) {
         // Without alias_only the file's own entry for frame is kept, so the new alias clashes
         // with something that is not in the document at all. That is why the message speaks of
         // the file's entry instead of giving a second path.
         d.erase("alias_only");
         d["resources"][1]["alias"] = "frame";
       },
       "$.resources[1].alias: the alias frame is also that of the file's entry of GPIB-VXI0::MEMACC, which the "
       "document leaves as it is"},
      // A NUL would end the record's field, and the rest be lost.
      {"NUL in a name", [](nlohmann::json& d) { d["resources"][0]["name"] = std::string("GPIB0::22::INSTR\0x", 18); },
       "$.resources[0].name: holds a NUL character"},
      {"NUL in an alias", [](nlohmann::json& d) { d["alias_only"][0]["alias"] = std::string("fr\0me", 5); },
       "$.alias_only[0].alias: holds a NUL character"},
      {"serial word", [](nlohmann::json& d) { d["resources"][2]["serial"]["parity"] = "evn"; },
       "$.resources[2].serial.parity: expected none, odd, even, mark, space, or a number"},
      {"bytes past U+00FF",
       [](nlohmann::json& d) {
         // U+20AC does not fit into one byte, so there is no Latin-1 byte it could stand for.
         // Cutting it down would quietly store another character.
         d["resources"][0]["alias"] = {{"latin1", "\u20ac"}};
       },
       "$.resources[0].alias: expected a string, or {\"latin1\": a string of characters up to U+00FF}"},
  };
  age();
  for (const auto& c : cases) {
    // Each case spoils a fresh copy; the valid document itself stays const, so that faults do not
    // add up from case to case.
    nlohmann::json spoilt = doc;
    c.spoil(spoilt);
    writeText(dir_.file("spoilt.json"), spoilt.dump());
    const ToolRun r = run("import \"" + dir_.file("spoilt.json") + "\"");
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
  // Checked once after the whole table, since the time recorded before the loop would show a write
  // by any case in it.
  EXPECT_TRUE(untouched());
}

// The JSON texts are written as raw strings because a parsed object keeps only one value per key,
// so the repeated key could not be built from the library's own type.
TEST_F(Tool, AnImportRefusesADocumentThatSaysAKeyTwiceOrHasNoEnd) {
  // One byte more than a document may hold, without holding it in memory:
  // a sparse file, and input with no end or an end past the limit.
  const std::string sparse = dir_.file("sparse.json");
  writeText(sparse, "");
  // 64 MiB is 67108864 bytes, and the file is one longer. Growing an empty file this way leaves a
  // hole on file systems that support it, so it costs almost no disk space.
  std::filesystem::resize_file(sparse, (std::uint64_t{64} << 20) + 1);
  const struct {
    std::string document;  // a JSON text, or empty for `args` alone
    std::string args;
    std::string message;
  } cases[] = {
    {R"({"format": "iniconf/1", "settings": {"srq_poll_time": 1, "srq_poll_time": 2}})", "",
     "$.settings.srq_poll_time: the key is given twice in its object"},
    {R"({"format": "iniconf/1", "resources": [{"name": "GPIB0::1::INSTR"},)"
     R"( {"name": "GPIB0::2::INSTR", "alias": "a", "alias": "b"}]})",
     "", "$.resources[1].alias: the key is given twice in its object"},
    {R"({"format": "iniconf/1", "format": "iniconf/1"})", "", "$.format: the key is given twice in its object"},
    {"", "import \"" + sparse + "\"", "larger than 64 MiB"},
#if !defined(_WIN32)
    {"", "import /dev/zero", "larger than 64 MiB"},
#endif
  };
  age();
  for (const auto& c : cases) {
    std::string args = c.args;
    // An empty document marks a case whose args are already complete; otherwise the text goes to
    // doc.json and the arguments are made from that.
    if (!c.document.empty()) {
      writeText(dir_.file("doc.json"), c.document);
      args = "import \"" + dir_.file("doc.json") + "\"";
    }
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << args << ": " << r.err;
  }
#if !defined(_WIN32)
  // A pipe whose writer stops one byte past the limit.
  prefix_ = "head -c " + std::to_string((std::uint64_t{64} << 20) + 1) + " /dev/zero | ";
  // The shell line becomes "head ... | tool ... import -", so the redirections and the exit status
  // belong to the tool, as the last part of the pipeline. The input ends by itself, unlike
  // /dev/zero, but only after the limit has been passed.
  const ToolRun piped = run("import -");
  prefix_.clear();
  EXPECT_EQ(piped.status, 1);
  EXPECT_NE(piped.err.find("-: larger than 64 MiB"), std::string::npos) << piped.err;
#endif
  EXPECT_TRUE(untouched());
}

// check works on names alone, so it runs without a file. Names are echoed as typed, also in lower
// case, and a valid name of a kind that has no table of its own is "other", which does not count
// as a failure.
TEST_F(Tool, CheckTellsTheInterfaceAndFailsOnAnInvalidName) {
  const ToolRun good =
      run("check GPIB0::1::INSTR gpib-vxi::memacc TCPIP0::10.0.0.5::inst0::INSTR PXI0::3::INSTR", false);
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out,
            "GPIB0::1::INSTR: GPIB\ngpib-vxi::memacc: GPIB-VXI memory access\n"
            "TCPIP0::10.0.0.5::inst0::INSTR: TCPIP\nPXI0::3::INSTR: other\n");
  const ToolRun bad = run("check ASRL1::INSTR myDmm", false);
  // One invalid name makes the whole command fail, but the names before it are still answered, so
  // a script can find the bad one in the output.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "ASRL1::INSTR: ASRL\nmyDmm: invalid\n");
}

// The empty string stands for the tool's own --help without a command. A new command has to be
// added here by hand to be covered.
TEST_F(Tool, EveryCommandHasHelpWithAnExample) {
  for (const char* command :
       {"",      "path",    "show",   "get",    "set",  "board", "list", "add",    "remove", "resolve", "edit",
        "alias", "unalias", "export", "import", "diff", "check", "lint", "repair", "share",  "help"}) {
    const ToolRun r = run(std::string(command) + " --help", false);
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_NE(r.out.find("Example:"), std::string::npos) << command;
  }
}

// Suggestions are given only for a near miss: "lsit" leads to list and "xyzzy" to nothing. For
// settings the case does not matter, so SYNC-ALL-VXI still finds sync-all-vxi11.
TEST_F(Tool, HelpOfACommandIsItsHelpAndAMistypedNameGetsTheCloseOnes) {
  EXPECT_EQ(run("help", false).out, run("--help", false).out);
  EXPECT_EQ(run("help edit", false).out, run("edit --help", false).out);
  const struct {
    const char* args;
    const char* message;  // the first line of what it says
  } cases[] = {
      {"lsit", "iniconf: unknown command 'lsit' (did you mean list?)"},
      {"help remvoe", "iniconf: unknown command 'remvoe' (did you mean remove?)"},
      {"xyzzy", "iniconf: unknown command 'xyzzy'"},
      {"ad GPIB0::1::INSTR", "iniconf: unknown command 'ad'"},  // two letters are close to too much
      {"get srq-pol-time",
       "iniconf: no such setting: srq-pol-time (did you mean srq-poll-time?) (iniconf get --list names them)"},
      {"set SYNC-ALL-VXI 1",
       "iniconf: no such setting: SYNC-ALL-VXI (did you mean sync-all-vxi11?) (iniconf get --list names them)"},
      {"get frobnicate", "iniconf: no such setting: frobnicate (iniconf get --list names them)"},
  };
  age();
  for (const auto& c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    // Only the first line is compared, but all of it, so an unwanted suggestion fails as surely as
    // a missing one. What follows it, such as a usage line, is left open.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message) << c.args;
  }
  EXPECT_TRUE(untouched());
}

// Fixes the complete JSON answer of each command, including the answers that come with status 1: a
// setting that is not set gives null and an unknown alias an empty array, so a script can parse
// the output either way. Paths go through the library's dump() so that backslashes in them are
// escaped.
TEST_F(Tool, JsonForScriptsHasOneShapePerCommand) {
  const std::string other = dir_.file("other.ini");
  writeText(other, edited(sample_, {{"SRQPollTime=500", "SRQPollTime=9"}}));
  writeText(dir_.file("doc.json"), run("export").out);
  const std::string broken = dir_.file("broken.ini");
  // The alias entry lacks the quotes around its two parts, which is what repair mends. The dry run
  // in the table must leave it so, because the real repair further down needs it still broken.
  writeText(broken, "[ALIASES]\nNumAliases=1\nAlias0=dmm,GPIB0::22::INSTR\n");
  const auto quoted = [](const std::string& path) { return "\"" + path + "\""; };
  const struct {
    std::string args;
    int status;
    std::string json;  // what it prints, parsed
  } cases[] = {
      {"get srq-poll-time --json", 0, R"({"setting": "srq-poll-time", "item": 1, "value": 500})"},
      {"get 25 --json", 1, R"({"setting": "unload-passports", "item": 25, "value": null})"},
      {"path --json", 0, R"({"path": )" + nlohmann::json(file_).dump() + R"(, "source": "--file", "exists": true})"},
      {"resolve dmm --json", 0, R"({"alias": "dmm", "names": ["GPIB0::22::INSTR"]})"},
      {"resolve nobody --json", 1, R"({"alias": "nobody", "names": []})"},
      {"check GPIB0::1::INSTR myDmm --json", 1,
       R"({"names": [{"name": "GPIB0::1::INSTR", "interface": "GPIB", "valid": true},
                     {"name": "myDmm", "interface": "invalid", "valid": false}]})"},
      {"diff " + quoted(file_) + " " + quoted(other) + " --json", 1,
       R"({"changes": ["settings.srq_poll_time: 500 -> 9"]})"},
      {"diff " + quoted(file_) + " " + quoted(file_) + " --json", 0, R"({"changes": []})"},
      {"--file " + quoted(other) + " import " + quoted(dir_.file("doc.json")) + " --dry-run --json", 0,
       R"({"changes": ["settings.srq_poll_time: 9 -> 500"]})"},
      {"--file " + quoted(broken) + " repair --dry-run --json", 0,
       R"({"file": )" + nlohmann::json(broken).dump() + R"j(, "changes": [{"line": 3, "what":
          "Alias0=dmm,GPIB0::22::INSTR is now 'dmm','GPIB0::22::INSTR', the form the library reads (it read no alias of it before)"}],
          "written": false, "backup": null})j"},
      {"--file " + quoted(file_) + " repair --json", 0,
       R"({"file": )" + nlohmann::json(file_).dump() + R"(, "changes": [], "written": false, "backup": null})"},
  };
  for (const auto& c : cases) {
    // Commands that start with --file or diff bring their own paths, and check needs none; the
    // rest get the fixture's file.
    const ToolRun r =
        run(c.args, c.args.rfind("--file", 0) != 0 && c.args.rfind("diff", 0) != 0 && c.args.rfind("check", 0) != 0);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    // With exceptions turned off, output that is not JSON gives a discarded value, which does not
    // equal the expected one, so the case fails with the output printed instead of ending the
    // test. Comparing parsed values leaves key order and spacing free.
    EXPECT_EQ(nlohmann::json::parse(r.out, nullptr, false), nlohmann::json::parse(c.json)) << c.args << ": " << r.out;
  }
  // A repair that writes says where it kept the old file.
  const ToolRun repaired = run("--file " + quoted(broken) + " repair --json", false);
  ASSERT_EQ(repaired.status, 0) << repaired.err;
  const auto said = nlohmann::json::parse(repaired.out);
  EXPECT_EQ(said["written"], true);
  EXPECT_EQ(said["changes"].size(), 1u);
  // The backup holds the text from before the repair byte for byte, and its path is taken from the
  // answer, so the test does not depend on how backups are named.
  EXPECT_EQ(readText(said["backup"].get<std::string>()), "[ALIASES]\nNumAliases=1\nAlias0=dmm,GPIB0::22::INSTR\n");
  // An import that writes has nothing to say.
  EXPECT_EQ(run("import " + quoted(dir_.file("doc.json")) + " --json").status, 2);
}

// The report uses the same wording as diff, from the present state to what the command would make
// of it. A forced alias gives two lines, one for the resource that loses it and one for the one
// that gets it.
TEST_F(Tool, ADryRunOfACommandThatWritesSaysWhatWouldChangeAndMakesNothing) {
  const struct {
    const char* args;
    const char* out;
  } cases[] = {
      {"set srq-poll-time 9", "settings.srq_poll_time: 500 -> 9\n"},
      {"set srq-poll-time 500", "no changes\n"},
      {"board 1 on", "boards.1: false -> true\n"},
      {"add GPIB0::9::INSTR --alias psu", "+ resource GPIB0::9::INSTR\n"},
      {"edit dmm --disable", "resource GPIB0::22::INSTR.enabled: 1 -> 0\n"},
      {"remove GPIB0::5::INSTR", "- resource GPIB0::5::INSTR\n"},
      {"alias GPIB0::5::INSTR dmm --force",
       "resource GPIB0::22::INSTR.alias: \"dmm\" -> \"\"\nresource GPIB0::5::INSTR.alias: \"\" -> \"dmm\"\n"},
      {"unalias scope", "resource TCPIP0::192.168.1.20::inst0::INSTR.alias: \"scope\" -> \"\"\n"},
      {"alias VXI0::MEMACC mem", "+ alias-only VXI0::MEMACC (alias mem)\n"},
  };
  age();
  for (const auto& c : cases) {
    const ToolRun r = run(std::string(c.args) + " --dry-run");
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  // A dry run refuses what the command refuses.
  EXPECT_EQ(run("add GPIB0::7::INSTR --alias dmm --dry-run").status, 1);
  // Stands after the refused add as well, so a single check covers the dry runs of the table and
  // the one that failed.
  EXPECT_TRUE(untouched());
  // Not even the lock file is made; nor a missing file, nor its directory.
  EXPECT_FALSE(testing_support::exists(dir_.file(".wrenfold.ini.lock")));
  // The journal is looked for separately, as a command could skip the lock and still leave this
  // file behind.
  EXPECT_FALSE(testing_support::exists(dir_.file(".wrenfold.ini.journal")));
  const std::string missing = dir_.file("none/new.ini");
  // The dry run is held to the same rule as the real command: without --create a missing file is
  // refused. With it, the report is given, but neither the file nor the directory above it
  // appears.
  EXPECT_EQ(run("--file \"" + missing + "\" add GPIB0::9::INSTR --dry-run", false).status, 1);
  const ToolRun created = run("--file \"" + missing + "\" --create add GPIB0::9::INSTR --dry-run", false);
  EXPECT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.out, "+ resource GPIB0::9::INSTR\n");
  EXPECT_FALSE(testing_support::exists(dir_.file("none")));
}

// Checks where the path came from as well as the path itself, since with several possible sources
// that is what a puzzled user needs. A missing file is no error here, only a different last line.
TEST_F(Tool, PathTellsWhereTheFileIsAndWhy) {
  const ToolRun withFile = run("path");
  EXPECT_EQ(withFile.out, file_ + "\n  (from --file)\n  exists\n");
  const std::string missing = dir_.file("none.ini");
  EXPECT_EQ(run("--file \"" + missing + "\" path", false).out, missing + "\n  (from --file)\n  does not exist\n");
#if !defined(_WIN32)
  // An empty variable counts as not set, and the default is absolute.
  ::setenv("VXIPNPPATH", "", 1);
  // Run without --file, so that the tool falls back to the variable set just before, which it
  // inherits through the shell. The variable is removed again right after, as it belongs to the
  // whole test process and would reach later runs.
  const ToolRun empty = run("path", false);
  ::unsetenv("VXIPNPPATH");
  const std::string machine = "/opt/vxipnp/win95/Ambrel/wrenfold.ini";
  // Whether the default file exists depends on the machine the tests run on, so the last line is
  // worked out here instead of being written down as fixed.
  EXPECT_EQ(empty.out, machine +
                           "\n  (from the built-in default: the environment variable VXIPNPPATH is set but empty, "
                           "which counts as not set here)\n  " +
                           (std::filesystem::exists(machine) ? "exists\n" : "does not exist\n"));
#endif
}

}  // namespace
