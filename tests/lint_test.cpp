// SPDX-License-Identifier: MIT
// iniconf lint and iniconf repair, run as a user runs them, on files in a
// scratch directory: what lint finds in a damaged file and on which line,
// what repair writes (judged by the bytes of the file), and the commands
// that rewrite the list beside entries that no list can hold.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tool_run.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using testing_support::readText;
using testing_support::TempDir;
using testing_support::writeText;

using testing_support::ToolRun;

// Each test works on one file in its own scratch directory and sees the tool only through its
// output, its exit status and the bytes it leaves. Tests may point file_ elsewhere, and later runs
// then use the new path.
class Lint : public ::testing::Test {
 protected:
  ToolRun run(const std::string& args) {
    // The tool and the file are quoted, so paths with blanks work. The arguments go in unquoted,
    // so a test that passes a path there must quote it itself.
    return testing_support::runCommand("\"" INICONF_TOOL "\" --file \"" + file_ + "\" " + args, dir_.path());
  }
  static std::string fixture(const std::string& name) { return readText(INICONF_FIXTURES "/lint/" + name); }
  // lint's lines without the path that begins each.
  std::string withoutPath(const std::string& out) const {
    std::string lines;
    const std::string prefix = file_ + ":";
    // Output is taken apart line by line. Each line is put back with a line end, so a missing one
    // at the very end of the output does not show in comparisons.
    for (std::size_t pos = 0; pos < out.size();) {
      const std::size_t end = out.find('\n', pos);
      // Without a further line end, end is npos and the length becomes huge. substr cuts it to
      // what is left, so the last line is still taken whole.
      std::string line = out.substr(pos, end - pos);
      // The prefix is removed only where it begins the line, turning "<path>:6: error: ..." into
      // "6: error: ...". A line without it is kept as it is, so unexpected output still makes a
      // comparison fail.
      if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
      lines += line + "\n";
      pos = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
  }

  // dir_ must stay declared before file_: members are initialized in declaration order, and the
  // path of file_ is built from the directory.
  TempDir dir_;
  std::string file_ = dir_.file("wrenfold.ini");
};

// One finding as lint should report it. The text output is checked against line, severity and
// message, and the JSON output against kind as well, so one table serves both forms.
struct Expected {
  int line;
  const char* severity;
  const char* kind;
  const char* message;
};

// tests/fixtures/lint/damaged.ini holds one of each problem.
const Expected kDamaged[] = {
    {1, "note", "bom",
     "a UTF-8 byte-order mark: the library reads past it, some other readers take it for part of the first line"},
    {2, "warning", "outside-section", "Owner=lab3: an entry before any section: nothing reads it"},
    {4, "warning", "unknown-key", "SRQPolTime: did you mean SRQPollTime?"},
    {6, "error", "duplicate-key",
     "SRQPollTime again (first at line 5): the library reads the first, most other INI readers the last"},
    {7, "warning", "out-of-range", "Board0=2: a board's flag is 1 or 0"},
    {8, "warning", "not-a-number", "Board1=+1: a sign, so the library reads it as absent"},
    {9, "warning", "not-understood", "not a section header, an entry or a comment: nothing reads it"},
    {12, "warning", "not-a-number", "MinAsyncCount=0x400: hexadecimal, so the library reads it as absent"},
    {13, "note", "not-utf8", "bytes that are not UTF-8 (from column 6), kept as they are"},
    {15, "warning", "unknown-section", "[GPIB-CONFG]: did you mean GPIB-CONFIG?"},
    {19, "error", "count", "NumOfResources=5, but 7 entries are present"},
    {23, "error", "invalid-name", "Name1=GPIB0::bad::INSTR: not a valid resource name"},
    {25, "error", "wrong-table", "Name2=TCPIP0::10.0.0.9::INSTR: a TCPIP name in the GPIB table"},
    {28, "error", "gap", "no entry 3 before entry 4: the numbering has a gap"},
    {28, "error", "duplicate-entry", "GPIB0::22::INSTR again, the same as at line 20"},
    {31, "error", "empty-name", "entry 5 has no name"},
    {32, "note", "line-ends", "line ends are mixed (77 LF, 1 CRLF), from this line on; new lines get the first line's"},
    {35, "warning", "duplicate-name",
     "gpib0::7::instr twice in the GPIB table (first at line 32), with other settings"},
    {45, "warning", "not-a-number", "BaudRate0=9600 ; fast: text after the digits, so the library reads it as absent"},
    {46, "warning", "out-of-range", "DataBits0=99: data bits are 5 to 8"},
    {47, "warning", "out-of-range", "Parity0=9: parity is 0 to 4 (none, odd, even, mark, space)"},
    {48, "warning", "out-of-range", "StopBits0=3: stop bits are 10, 15 or 20 (1, 1.5, 2)"},
    {53, "error", "wrong-table",
     "Name0=GPIB-VXI0::MEMACC: a GPIB-VXI memory access name, which has no table (an alias entry keeps it)"},
    {58, "warning", "unread-entry",
     "nothing reads the entries of [VXI-MEMACC-RSRC-ALIAS], and a rewrite of the list removes the section"},
    {60, "error", "count", "no NumOfResources, so the library reads no entries (1 present)"},
    {66, "error", "duplicate-section",
     "[GPIB-CONFIG] again (first at line 3): the library reads only the first, other INI readers the last or both"},
    {71, "error", "count", "NumAliases=3, but 7 entries are present"},
    {73, "error", "duplicate-alias", "Alias1='dmm','GPIB0::22::INSTR' again (first at line 72)"},
    {74, "error", "alias-entry",
     "Alias2='meter','GPIB0::7::INSTR' ; bench 3 is not 'alias','name': the library reads 'meter','GPIB0::7::INSTR'; "
     "repair rewrites it so"},
    {75, "error", "gap", "no entry 3 before entry 4: the numbering has a gap"},
    {75, "error", "alias-entry",
     "Alias4='psu', 'ASRL1::INSTR' is not 'alias','name': the library reads no resource name in it; repair rewrites "
     "it 'psu','ASRL1::INSTR'"},
    {76, "error", "invalid-name", "Alias5='old','GPIB0::bad::INSTR': GPIB0::bad::INSTR is not a valid resource name"},
    {77, "warning", "duplicate-alias",
     "the alias dmm again, for GPIB0::5::INSTR (line 72 gives it to GPIB0::22::INSTR)"},
    {77, "warning", "alias-without-entry",
     "the alias dmm stands for GPIB0::5::INSTR, which is in no table: the list shows it as an alias-only entry"},
};

// What repair does to it, and prints, the same with --dry-run.
constexpr const char* kDamagedRepairs =
    "line 6: removed SRQPollTime=100, a second SRQPollTime (line 5 holds the value the library reads)\n"
    "line 19: NumOfResources=5 is now 3, bringing in entry 6 (GPIB0::7::INSTR) and entry 7 (gpib0::7::instr), which "
    "the library did not read\n"
    "line 23: removed entry 1 of [GPIB-RSRC-ALIAS] (GPIB0::bad::INSTR): not a valid resource name\n"
    "line 25: moved entry 2 of [GPIB-RSRC-ALIAS] (TCPIP0::10.0.0.9::INSTR) to [TCPIP-RSRCS], leaving Static2 out\n"
    "line 28: removed entry 4 of [GPIB-RSRC-ALIAS] (GPIB0::22::INSTR): the same as at line 20\n"
    "line 31: removed entry 5 of [GPIB-RSRC-ALIAS]: it has no name\n"
    "line 32: entry 6 of [GPIB-RSRC-ALIAS] is now entry 1\n"
    "line 35: entry 7 of [GPIB-RSRC-ALIAS] is now entry 2\n"
    "line 52: NumOfResources=1 is now 0\n"
    "line 53: removed entry 0 of [GPIB-VXI-RSRC-ALIAS] (GPIB-VXI0::MEMACC): a GPIB-VXI memory access name has no "
    "table (an alias entry keeps it)\n"
    "line 60: added NumOfResources=2 to [TCPIP-RSRCS], bringing in entry 0 (TCPIP0::192.168.1.20::inst0::INSTR), which "
    "the library did not read\n"
    "line 66: merged [GPIB-CONFIG] into the one at line 3\n"
    "line 67: removed SRQPollTime=250: [GPIB-CONFIG] at line 3 has SRQPollTime\n"
    "line 71: NumAliases=3 is now 5, bringing in Alias4='psu', 'ASRL1::INSTR', Alias6='dmm','GPIB0::5::INSTR' and "
    "Alias7='frame','GPIB-VXI0::MEMACC', which the library did not read\n"
    "line 73: removed Alias1='dmm','GPIB0::22::INSTR': the same as at line 72\n"
    "line 74: Alias2='meter','GPIB0::7::INSTR' ; bench 3 is now 'meter','GPIB0::7::INSTR', as the library reads it\n"
    "line 74: Alias2 is now Alias1\n"
    "line 75: Alias4='psu', 'ASRL1::INSTR' is now 'psu','ASRL1::INSTR', the form the library reads (it read no alias "
    "of it before)\n"
    "line 75: Alias4 is now Alias2\n"
    "line 76: removed Alias5='old','GPIB0::bad::INSTR': not a valid resource name\n"
    "line 77: Alias6 is now Alias3\n"
    "line 78: Alias7 is now Alias4\n";

TEST_F(Lint, ReportsEachProblemOfADamagedFileWithItsLine) {
  writeText(file_, fixture("damaged.ini"));
  std::string expected;
  for (const Expected& e : kDamaged) {
    expected += std::to_string(e.line) + ": " + e.severity + ": " + e.message + "\n";
  }
  const ToolRun text = run("lint");
  // Status 1 means that lint ran and found something, so it is the expected result here and no
  // failure of the tool.
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_EQ(withoutPath(text.out), expected);

  const ToolRun json = run("lint --json");
  EXPECT_EQ(json.status, 1) << json.err;
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["file"], file_);
  // This has to stop the test when the counts differ. doc is const, and indexing a const JSON
  // array past its end is undefined behaviour, so the loop below relies on both having the same
  // length.
  ASSERT_EQ(doc["findings"].size(), std::size(kDamaged));
  for (std::size_t i = 0; i < std::size(kDamaged); ++i) {
    const nlohmann::json& f = doc["findings"][i];
    EXPECT_EQ(f["line"], kDamaged[i].line) << i;
    EXPECT_EQ(f["severity"], kDamaged[i].severity) << i;
    EXPECT_EQ(f["kind"], kDamaged[i].kind) << i;
    EXPECT_EQ(f["message"], kDamaged[i].message) << i;
  }
  // Neither form of lint may write to the file, whatever it finds.
  EXPECT_EQ(readText(file_), fixture("damaged.ini"));
}

TEST_F(Lint, RepairMendsEveryErrorAndKeepsEveryOtherLine) {
  writeText(file_, fixture("damaged.ini"));
  const ToolRun dry = run("repair --dry-run");
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, kDamagedRepairs);
  EXPECT_EQ(readText(file_), fixture("damaged.ini"));

  const ToolRun repaired = run("repair");
  EXPECT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(repaired.out, std::string(kDamagedRepairs) + "kept the old file as " + file_ + ".bak\n");
  EXPECT_EQ(readText(file_), fixture("damaged_repaired.ini"));
  EXPECT_EQ(readText(file_ + ".bak"), fixture("damaged.ini"));

  // What is left needs a person: every warning and note, and no error.
  const ToolRun after = run("lint --json");
  EXPECT_EQ(after.status, 1);
  std::multiset<std::string> left;
  const auto findings = nlohmann::json::parse(after.out)["findings"];
  for (const auto& f : findings) {
    left.insert(f["severity"].get<std::string>() + " " + f["kind"].get<std::string>());
  }
  std::multiset<std::string> kept;
  for (const Expected& e : kDamaged) {
    if (std::string(e.severity) != "error") kept.insert(std::string(e.severity) + " " + e.kind);
  }
  EXPECT_EQ(left, kept);
}

TEST_F(Lint, AFileOfMendableErrorsLintsCleanAfterRepair) {
  writeText(file_, fixture("mendable.ini"));
  EXPECT_EQ(run("lint").status, 1);
  const ToolRun repaired = run("repair");
  EXPECT_EQ(repaired.status, 0) << repaired.err;
  // The second [gpib-config] merges into the first, whose Board0 stays; the
  // last line, which had no line end, goes.
  EXPECT_EQ(readText(file_),
            "[GPIB-CONFIG]\nSRQPollTime=500\nBoard0=1\n; a second [GPIB-CONFIG] below came from another program\n"
            "Board1=0\n"
            "[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::22::INSTR\nEnabled0=1\nStatic0=1\n"
            "Name1=GPIB0::5::INSTR\nEnabled1=0\nStatic1=0\n\n"
            "[ALIASES]\nAlias0='dmm','GPIB0::22::INSTR'\nAlias1='ps','GPIB0::5::INSTR'\nNumAliases=2\n");
  const ToolRun clean = run("lint");
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, "");

  const std::string before = testing_support::fileIdentity(file_);
  const ToolRun again = run("repair");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "nothing to repair\n");
  EXPECT_EQ(testing_support::fileIdentity(file_), before);
}

// Small files that show how lint reads lines, names and numbers: as the
// library does.
TEST_F(Lint, ReadsEachLineAsTheLibraryDoes) {
  const struct {
    const char* text;
    const char* found;  // lint's lines without the path
  } kCases[] = {
      // Names regardless of case and blanks, quotes around a value, leading
      // zeros, text after a header's ']', both kinds of comment.
      {"[ gpib-config ] ; the bus\n  srqpolltime = \"0010\"\n# a comment\n", ""},
      {"[GPIB-CONFIG]\rSRQPolTime=5\r", "2: warning: SRQPolTime: did you mean SRQPollTime?\n"},
      {"[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::1::INSTR\nName05=GPIB0::5::INSTR\n",
       "4: warning: Name05: did you mean Name5?\n"},
      {"[GPIB-CONFIG\nBoard0=1\n",
       "1: warning: not a section header, an entry or a comment: nothing reads it\n"
       "2: warning: Board0=1: an entry before any section: nothing reads it\n"},
      {"[GPIB-CONFIG]\n=5\n", "2: warning: not a section header, an entry or a comment: nothing reads it\n"},
      {"[VISA-CONFIG]\nMinAsyncCount=-1\nAlwaysRefresh=4294967296\nRefreshFindList=\nUnloadPassports=12 s\n",
       "2: warning: MinAsyncCount=-1: a sign, so the library reads it as absent\n"
       "3: warning: AlwaysRefresh=4294967296: larger than 4294967295, so the library reads it as absent\n"
       "4: warning: RefreshFindList=: no value, so the library reads it as absent\n"
       "5: warning: UnloadPassports=12 s: text after the digits, so the library reads it as absent\n"},
      // Counts larger than the entries present, as well as smaller ones.
      {"[GPIB-RSRC-ALIAS]\nNumOfResources=3\nName0=GPIB0::1::INSTR\nEnabled0=1\nStatic0=1\n"
       "[ALIASES]\nNumAliases=2\nAlias0='dmm','GPIB0::1::INSTR'\n",
       "2: error: NumOfResources=3, but 1 entry is present\n"
       "7: error: NumAliases=2, but 1 entry is present\n"},
      {"[TCPIP-RSRCS]\nNumOfResources=1\n[ALIASES]\nNumAliases=1\n",
       "2: error: NumOfResources=1, but no entries are present\n"
       "4: error: NumAliases=1, but no entries are present\n"},
      {"[ALIASES]\nNumAliases=0\nAlias0='dmm','GPIB0::1::INSTR'\n",
       "2: error: NumAliases=0, but 1 entry is present\n"
       "3: warning: the alias dmm stands for GPIB0::1::INSTR, which is in no table: the list shows it as an "
       "alias-only entry\n"},
      {"[TCPIP-RSRCS]\nNumOfResources=x\nName0=\n",
       "2: error: NumOfResources=x is not a number, so the library reads no entries (1 present)\n"
       "3: error: Name0=: an empty name\n"},
      {"[PXI-CONFIG]\nShowRegisteredDevOnly=1\n[pxi-config]\n",
       "3: error: [pxi-config] again (first at line 1): the library reads only the first, other INI readers the last "
       "or both\n"},
      {"[Lab]\nowner=me\n", "1: warning: [Lab] is not a section of this system\n"},
      // A repeat found past an entry that differs, its keys in another case
      // and order, and an alias entry that plainly means an earlier one.
      {"[GPIB-RSRC-ALIAS]\nNumOfResources=3\nName0=GPIB0::1::INSTR\nEnabled0=1\nName1=GPIB0::2::INSTR\nEnabled1=1\n"
       "enabled2=1\nNAME2=GPIB0::1::INSTR\n[ALIASES]\nNumAliases=3\nAlias0='dmm','GPIB0::1::INSTR'\n"
       "Alias1='ps','GPIB0::2::INSTR'\nAlias2=dmm,GPIB0::1::INSTR\n",
       "8: error: GPIB0::1::INSTR again, the same as at line 3\n"
       "13: error: Alias2=dmm,GPIB0::1::INSTR again (first at line 11)\n"},
  };
  for (const auto& c : kCases) {
    writeText(file_, c.text);
    const ToolRun r = run("lint");
    EXPECT_EQ(withoutPath(r.out), c.found) << c.text;
    EXPECT_EQ(r.status, std::string(c.found).empty() ? 0 : 1) << c.text;
  }
}

// The three results a script can tell apart: 0 for a file with no finding or only notes, 1 for
// warnings or errors, and 2 when the file cannot be read.
TEST_F(Lint, ExitStatusTellsCleanFoundOrUnreadable) {
  writeText(file_, readText(INICONF_EXAMPLES "/wrenfold.ini"));
  const ToolRun clean = run("lint");
  EXPECT_EQ(clean.status, 0) << clean.out;
  EXPECT_EQ(clean.out, "");
  // Notes alone are no finding.
  writeText(file_, "\xEF\xBB\xBF[GPIB-CONFIG]\r\nSRQPollTime=500\n");
  // The file begins with a byte-order mark and mixes one CRLF with one LF, both of which are
  // reported as notes. The status stays 0 although there is output, so callers must not take
  // printed lines for failure.
  const ToolRun notes = run("lint");
  EXPECT_EQ(notes.status, 0);
  EXPECT_NE(notes.out.find(": note: "), std::string::npos) << notes.out;

  file_ = dir_.file("none.ini");
  const ToolRun missing = run("lint");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "iniconf: cannot read " + file_ + ": it does not exist\n");
  EXPECT_FALSE(testing_support::exists(file_));
  // A directory exists but cannot be read as a file, and gives the same status as a missing one.
  file_ = dir_.path();
  EXPECT_EQ(run("lint").status, 2);
}

// An alias entry whose meaning is plain is rewritten into the form the
// library reads, never removed; only one with no meaning left goes.
TEST_F(Lint, RepairRewritesAnAliasEntryWhoseMeaningIsPlain) {
  const struct {
    const char* entry;      // Alias0's value
    const char* rewritten;  // what repair makes of it; null when it removes it
  } kCases[] = {
      {"'scope', 'TCPIP0::1.2.3.4::INSTR'", "'scope','TCPIP0::1.2.3.4::INSTR'"},  // a blank after the comma
      {"'scope' , 'TCPIP0::1.2.3.4::INSTR'", "'scope','TCPIP0::1.2.3.4::INSTR'"},
      {"dmm,GPIB0::22::INSTR", "'dmm','GPIB0::22::INSTR'"},  // no quotes
      {"bench psu , ASRL1::INSTR", "'bench psu','ASRL1::INSTR'"},
      {"\"dmm\",\"GPIB0::22::INSTR\"", "'dmm','GPIB0::22::INSTR'"},  // double quotes
      {"'dmm',GPIB0::22::INSTR", "'dmm','GPIB0::22::INSTR'"},
      {"'dmm',", nullptr},               // no name
      {",GPIB0::22::INSTR", nullptr},    // no alias
      {"dmm,GPIB0::nonsense", nullptr},  // an invalid name
      // The library reads these two as the name's entry, and repair writes them so.
      {"'dmm','GPIB0::22::INSTR", "'dmm','GPIB0::22::INSTR'"},
      {"'dmm','GPIB0::22::INSTR' x", "'dmm','GPIB0::22::INSTR'"},
      {"it's,GPIB0::22::INSTR", nullptr},  // an alias the list cannot hold
      {"dmm", nullptr},
  };
  for (const auto& c : kCases) {
    const std::string text = "[ALIASES]\nNumAliases=1\nAlias0=" + std::string(c.entry) + "\n";
    writeText(file_, text);
    const ToolRun lint = run("lint");
    EXPECT_EQ(lint.status, 1) << c.entry;
    const bool rewrites = lint.out.find("repair rewrites it") != std::string::npos;
    EXPECT_EQ(rewrites, c.rewritten != nullptr) << c.entry << "\n" << lint.out;
    const ToolRun repaired = run("repair");
    EXPECT_EQ(repaired.status, 0) << c.entry << repaired.err;
    if (c.rewritten != nullptr) {
      EXPECT_EQ(readText(file_), "[ALIASES]\nNumAliases=1\nAlias0=" + std::string(c.rewritten) + "\n") << c.entry;
      EXPECT_NE(repaired.out.find(" is now " + std::string(c.rewritten) + ", "), std::string::npos) << c.entry << "\n"
                                                                                                    << repaired.out;
      EXPECT_EQ(repaired.out.find("removed"), std::string::npos) << c.entry << "\n" << repaired.out;
    } else {
      EXPECT_EQ(readText(file_), "[ALIASES]\nNumAliases=0\n") << c.entry;
      EXPECT_NE(repaired.out.find("removed Alias0=" + std::string(c.entry)), std::string::npos) << c.entry << "\n"
                                                                                                << repaired.out;
    }
  }
}

// Before it writes, repair keeps the old file beside it with its rights;
// never through a link, and not at all with --no-backup or a dry run.
TEST_F(Lint, RepairKeepsTheOldFileAsACopyWithItsRights) {
  const std::string copy = file_ + ".bak";
  const std::string damaged = fixture("mendable.ini");
  for (const char* args : {"repair --dry-run", "repair --no-backup"}) {
    writeText(file_, damaged);
    EXPECT_EQ(run(args).status, 0) << args;
    EXPECT_FALSE(testing_support::exists(copy)) << args;
  }
  writeText(file_, damaged);
#if !defined(_WIN32)
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
#endif
  const ToolRun repaired = run("repair");
  EXPECT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_NE(repaired.out.find("kept the old file as " + copy + "\n"), std::string::npos) << repaired.out;
  EXPECT_EQ(readText(copy), damaged);
#if !defined(_WIN32)
  struct stat kept {};
  ASSERT_EQ(::stat(copy.c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 07777, 0640u);
#endif
  // A later repair with nothing to mend leaves the copy as it is.
  EXPECT_EQ(run("repair").out, "nothing to repair\n");
  EXPECT_EQ(readText(copy), damaged);
  // A second one replaces it whole.
  writeText(file_, damaged + "[ALIASES]\n");
  EXPECT_EQ(run("repair").status, 0);
  EXPECT_EQ(readText(copy), damaged + "[ALIASES]\n");
#if !defined(_WIN32)
  // A link at the copy's name is not written through: the repair is refused.
  const std::string other = dir_.file("other.txt");
  writeText(other, "not a configuration\n");
  ASSERT_EQ(::unlink(copy.c_str()), 0);
  ASSERT_EQ(::symlink(other.c_str(), copy.c_str()), 0);
  writeText(file_, damaged);
  const ToolRun refused = run("repair");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("could not keep a copy of the file as " + copy), std::string::npos) << refused.err;
  EXPECT_EQ(readText(other), "not a configuration\n");
  EXPECT_EQ(readText(file_), damaged);
#endif
}

// The file that the commands below meet: two table entries and an alias
// entry that no list can be written back with.
constexpr const char* kTwoInvalid =
    "[GPIB-RSRC-ALIAS]\nNumOfResources=3\nName0=GPIB0::bad1::INSTR\nEnabled0=1\nStatic0=1\n"
    "Name1=GPIB0::22::INSTR\nEnabled1=1\nStatic1=1\nName2=GPIB0::bad2::INSTR\nEnabled2=1\nStatic2=1\n\n"
    "[ALIASES]\nNumAliases=2\nAlias0='dmm','GPIB0::22::INSTR'\nAlias1='old','nonsense'\n";

// A command that writes the whole list back cannot do so while entries the list refuses are
// present. It must then fail, leave the file alone and name repair as the way out, and it must
// work once repair has run.
TEST_F(Lint, RewritingCommandsBesideEntriesNoListHoldsPointToRepair) {
  writeText(dir_.file("doc.json"),
            R"({"format": "iniconf/1", "resources": [{"name": "GPIB0::7::INSTR", "alias": "psu"}],)"
            R"( "alias_only": []})");
  const struct {
    const char* args;
    bool worksAsIs;   // it needs no list written back with those entries
    int afterRepair;  // its exit status once repair has run
  } kCommands[] = {
      {"remove GPIB0::bad1::INSTR", false, 1},  // repair removed it
      {"remove dmm", false, 0},
      {"edit dmm --disable", false, 0},
      {"alias GPIB0::22::INSTR meter --force", false, 0},
      {"unalias dmm", false, 0},
      {"import \"DOC\"", true, 0},  // replaces the tables and the alias-only entries
  };
  for (const auto& c : kCommands) {
    std::string args = c.args;
    // The document's path is known only at run time, so the table holds the three letters DOC in
    // its place. The quotes around them in the table keep a path with blanks in one piece.
    if (const auto at = args.find("DOC"); at != std::string::npos) args.replace(at, 3, dir_.file("doc.json"));
    // Every command starts from the same damaged file, since the round before has repaired or
    // replaced it.
    writeText(file_, kTwoInvalid);
    const ToolRun r = run(args);
    if (c.worksAsIs) {
      // import supplies a complete new list, so the invalid entries are never written back and no
      // repair is needed. The refusal checks below do not apply to it.
      EXPECT_EQ(r.status, 0) << c.args << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.args;
    // The second bad name is looked for because the first may be just the command's own argument.
    // It also explains the refusal of "remove GPIB0::bad1::INSTR": with that entry gone, bad2 and
    // the alias for nonsense would still block the rewrite.
    EXPECT_NE(r.err.find("GPIB0::bad2::INSTR"), std::string::npos) << c.args << r.err;
    EXPECT_NE(r.err.find("nonsense in the alias list"), std::string::npos) << c.args << r.err;
    EXPECT_NE(r.err.find("iniconf repair removes them"), std::string::npos) << c.args << r.err;
    // The message must not suggest iniconf remove, which is refused for the same reason while
    // several such entries are present.
    EXPECT_EQ(r.err.find("iniconf remove "), std::string::npos) << c.args << r.err;
    EXPECT_EQ(readText(file_), kTwoInvalid) << c.args;
    // After repair the same command works.
    ASSERT_EQ(run("repair").status, 0);
    const ToolRun mended = run(args);
    // Removing GPIB0::bad1::INSTR gives 1 even now, because repair has already taken that entry
    // out and there is nothing left to remove. The other commands succeed.
    EXPECT_EQ(mended.status, c.afterRepair) << c.args << mended.err;
  }
}

TEST_F(Lint, ASerialNameInAnotherTableIsMovedToItsOwn) {
  // The list read gives such an entry no serial block, so no list can be
  // written back with it.
  writeText(file_,
            "[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=GPIB0::22::INSTR\nEnabled0=1\nStatic0=1\n"
            "Name1=ASRL1::INSTR\nEnabled1=1\nStatic1=1\n");
  const ToolRun refused = run("edit GPIB0::22::INSTR --disable");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("serial names in another table: ASRL1::INSTR"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("iniconf repair moves them"), std::string::npos) << refused.err;
  const ToolRun repaired = run("repair");
  EXPECT_EQ(repaired.status, 0) << repaired.err;
  EXPECT_EQ(repaired.out,
            "line 2: NumOfResources=2 is now 1\n"
            "line 6: moved entry 1 of [GPIB-RSRC-ALIAS] (ASRL1::INSTR) to [ASRL-RSRC-ALIAS], a new section at the end\n"
            "kept the old file as " +
                file_ + ".bak\n");
  EXPECT_EQ(readText(file_),
            "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::22::INSTR\nEnabled0=1\nStatic0=1\n\n"
            "[ASRL-RSRC-ALIAS]\nName0=ASRL1::INSTR\nEnabled0=1\nStatic0=1\nNumOfResources=1\n");
  EXPECT_EQ(run("edit GPIB0::22::INSTR --disable").status, 0);
}

#if !defined(_WIN32)
TEST_F(Lint, RepairSavesAsEverySaveDoes) {
  // The file's mode is kept.
  writeText(file_, kTwoInvalid);
  ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
  ASSERT_EQ(run("repair").status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readText(file_),
            "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=GPIB0::22::INSTR\nEnabled0=1\nStatic0=1\n\n"
            "[ALIASES]\nNumAliases=1\nAlias0='dmm','GPIB0::22::INSTR'\n");
  // A file its owner marked read-only is left alone, and the tool says so.
  writeText(file_, kTwoInvalid);
  ASSERT_EQ(::chmod(file_.c_str(), 0444), 0);
  const ToolRun marked = run("repair");
  EXPECT_EQ(marked.status, 1);
  EXPECT_EQ(marked.err, "iniconf: could not save " + file_ + ": save: " + file_ + " is marked read-only\n");
  EXPECT_EQ(readText(file_), kTwoInvalid);
}
#endif

// Unlike lint, which gives 2 for a missing file, repair gives 1 and points to --create. It must
// not leave an empty file behind.
TEST_F(Lint, RepairRefusesAFileThatIsNotThere) {
  file_ = dir_.file("none.ini");
  const ToolRun refused = run("repair");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "iniconf: " + file_ + " does not exist (--create makes it)\n");
  EXPECT_FALSE(testing_support::exists(file_));
}

TEST_F(Lint, CheckPointsToLintForFiles) {
  // Help needs no configuration file: none has been written here, and the status is still 0.
  const ToolRun help = run("check --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("iniconf lint"), std::string::npos) << help.out;
}

}  // namespace
