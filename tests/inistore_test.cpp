// SPDX-License-Identifier: MIT
// The INI store: what a document keeps of a file, and what it writes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_platform.h"
#include "ini_lines.h"
#include "inistore/content_print.h"
#include "inistore/document.h"
#include "inistore/document_file.h"
#include "inistore/line_break.h"
#include "store_save.h"
#include "temp_dir.h"
#include "text_edits.h"

namespace {

using inistore::Document;
using testing_support::edited;
using testing_support::nativeText;
using testing_support::readText;
using testing_support::TempDir;
using testing_support::writeText;

using Entries = std::vector<std::pair<std::string, std::string>>;  // "section/key", value

Entries entriesOf(const Document& doc) {
  Entries out;
  doc.forEachEntry([&](std::string_view s, std::string_view k, std::string_view v) {
    out.emplace_back(std::string(s) + "/" + std::string(k), std::string(v));
  });
  return out;
}

Document parsed(const std::string& text) {
  Document doc;
  doc.parse(text);
  return doc;
}

const std::string kHandEdited = readText(INICONF_FIXTURES "/hand_edited.ini");

TEST(IniStoreLoad, UntouchedFileIsWrittenBackByteForByte) {
  EXPECT_EQ(parsed(kHandEdited).render(), kHandEdited);
  for (const std::string text : {"", "no newline at end", "[a]\nk=v", "\r\r\n\n[x]\rk=1\r", "=v\n[s]\n=v\n"}) {
    EXPECT_EQ(parsed(text).render(), text) << text;
  }
}

TEST(IniStoreLoad, AHeaderIsALineWhoseFirstCharacterButBlanksIsABracket) {
  // text, then "section/key" pairs that must be found with their values
  const std::vector<std::pair<std::string, Entries>> cases = {
      {"k=[v]\n[s]\nk=1\n", {{"/k", "absent"}, {"s/k", "1"}}},
      {"[s]\nk=a[b]\n[t]\nk=2", {{"s/k", "a[b]"}, {"t/k", "2"}}},
      {"  \t[s]  \nk=1\n", {{"s/k", "1"}}},
      {"\xEF\xBB\xBF[s]\nk=1\n", {{"s/k", "1"}}},
      {"x=1\r[s]\rk=1\r", {{"s/k", "1"}}},
      {"[s]\r\nk=1\r\n[t]\r\nk=2\r\n", {{"s/k", "1"}, {"t/k", "2"}}},
      {"[s\nk=1\n", {{"s/k", "absent"}}},  // no ']': not a header
      {"[s]\nk=1\n x [t]\nj=2\n[", {{"s/k", "1"}, {"s/j", "2"}, {"t/j", "absent"}}},
  };
  for (const auto& [text, expected] : cases) {
    const Document doc = parsed(text);
    EXPECT_EQ(doc.render(), text);
    for (const auto& [where, value] : expected) {
      const auto slash = where.find('/');
      const std::string section = where.substr(0, slash);
      EXPECT_EQ(std::string(
                    doc.find(section.empty() ? "absent section" : section, where.substr(slash + 1)).value_or("absent")),
                section.empty() ? "absent" : value)
          << text << " " << where;
    }
  }
}

TEST(IniStoreLoad, ALineEndsAtTheFirstCarriageReturnOrLineFeed) {
  // Every text of six characters from these, put where a search sixteen or
  // eight bytes at a time crosses from one step to the next, searched from
  // every place: the line end found is the first CR or LF, and the '='
  // found the first '=', wherever they lie.
  const std::string alphabet = std::string("a\n\r=\t", 5) + std::string(1, '\0');
  std::string text(40, 'a');
  for (int n = 0; n < 6 * 6 * 6 * 6 * 6 * 6; ++n) {
    for (int i = 0, m = n; i < 6; ++i, m /= 6) text[13 + i] = alphabet[static_cast<std::size_t>(m % 6)];
    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
      const std::size_t lineEnd = std::min(text.find_first_of("\r\n", pos), text.size());
      ASSERT_EQ(inistore::findLineBreak(text.data(), pos, text.size()), lineEnd) << n << " " << pos;
      const std::size_t equals = std::min(text.find('=', pos), text.size());
      ASSERT_EQ(inistore::findInLine(text.data(), pos, text.size(), '='), equals) << n << " " << pos;
    }
  }
}

TEST(IniStoreLoad, HandEditedFileReadsAsTheProfileFunctionsRead) {
  const Document doc = parsed(kHandEdited);
  // Names match in any case; of duplicate sections and keys the first wins.
  const Entries expected = {
      {"VISA-CONFIG/RefreshFindList", "0"},
      {"VISA-CONFIG/MinAsyncCount", "1024"},
      {"gpib-config/SRQPollTime", "500"},
  };
  EXPECT_EQ(entriesOf(doc), expected);
  EXPECT_EQ(doc.find("visa-config", "minasynccount").value(), "1024");
  EXPECT_EQ(doc.find("GPIB-CONFIG", "SRQPOLLTIME").value(), "500");
  EXPECT_FALSE(doc.find("GPIB-CONFIG", "DisableIbListen").has_value());  // only in the second copy
}

TEST(IniStoreLoad, AKeyIsTheTextBeforeTheFirstEqualsSignWithoutBlanks) {
  struct Case {
    std::string line;
    std::string key;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {"key=v", "KEY", "v"}, {"key = v", "key", "v"}, {"  key\t=v", "key", "v"},
      {"a=b=c", "a", "b=c"}, {"a=b=c", "a=b", {}},    {"key=v", "key ", {}},
      {"key=v", "ke", {}},   {"keys=v", "key", {}},   {"=v", "", {}},
  };
  for (const Case& c : cases) {
    // The line is both the first of its section, where the last key found
    // is looked at first, and one among others, found through the index.
    for (const std::string& text : {"[S]\n" + c.line + "\n", "[S]\nx=1\ny=2\nz=3\n" + c.line + "\n"}) {
      const Document doc = parsed(text);
      const auto found = doc.find("S", c.key);
      EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.value) << c.line << " / " << c.key;
    }
  }
}

TEST(IniStoreLoad, FailsOnlyWhenTheFileCannotBeRead) {
  using platform::ReadResult;
  TempDir dir;
  Document doc = parsed("[kept]\nk=1\n");
  EXPECT_EQ(inistore::loadDocument(doc, dir.file("missing.ini")).result, ReadResult::Missing);
  EXPECT_EQ(inistore::loadDocument(doc, dir.path()).result, ReadResult::Failed);  // a directory
  EXPECT_EQ(doc.find("kept", "k").value_or("absent"), "1");                       // left as it was
  static const char kOdd[] = "\x01\x02[\0]\xff\xfe=\n===\n[";
  writeText(dir.file("odd.ini"), std::string(kOdd, sizeof kOdd - 1));
  EXPECT_EQ(inistore::loadDocument(doc, dir.file("odd.ini")).result, ReadResult::Read);
  EXPECT_EQ(doc.render(), std::string(kOdd, sizeof kOdd - 1));
  testing_support::FakePlatform failingRead;
  failingRead.fault = testing_support::FileFault::Read;
  platform::ScopedPlatform scoped(failingRead);
  const inistore::LoadInfo failed = inistore::loadDocument(doc, dir.file("odd.ini"));
  EXPECT_EQ(failed.result, ReadResult::Failed);
  EXPECT_FALSE(failed.error.reason.empty());
}

TEST(IniStoreValues, EveryStringIsWrittenSoThatItReadsBackAsWritten) {
  // A value, and the text after "k=" that a write gives it.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"'dmm','GPIB0::1::INSTR'", "'dmm','GPIB0::1::INSTR'"},
      {"  leading and trailing  ", "\"  leading and trailing  \""},
      {"\tx", "\"\tx\""},
      {"\"quoted\"", "\"\"quoted\"\""},
      {"\"", "\""},
      {"\"\"", "\"\"\"\""},
      {"", ""},
      {"a=b=c", "a=b=c"},
      {"[not a section]", "[not a section]"},
      {"; not a comment", "; not a comment"},
      {"# nor this", "# nor this"},
      {"x\"", "x\""},
      {"D:\\vxi\\", "D:\\vxi\\"},
      {"\xc3\xa9\xff", "\xc3\xa9\xff"},
  };
  for (const auto& [value, written] : values) {
    Document doc;
    ASSERT_TRUE(doc.write("S", "k", value));
    const std::string expected = nativeText("[S]\nk=" + written + "\n");
    EXPECT_EQ(doc.render(), expected) << value;
    EXPECT_EQ(parsed(expected).find("S", "k").value_or("<absent>"), value);
  }
}

TEST(IniStoreValues, LineBreaksInAValueCannotAddKeysOrSections) {
  Document doc = parsed("[GPIB-CONFIG]\nBoard0=1\n");
  ASSERT_TRUE(doc.write("ALIASES", "Alias0", "'x\n[GPIB-CONFIG]\r\nBoard0=0','GPIB0::1::INSTR'\r"));
  ASSERT_TRUE(doc.write("S", "k", "\n\n"));
  EXPECT_EQ(doc.render(),
            "[GPIB-CONFIG]\nBoard0=1\n\n[ALIASES]\nAlias0=\"'x [GPIB-CONFIG]  Board0=0','GPIB0::1::INSTR' \"\n\n"
            "[S]\nk=\"  \"\n");
  const Entries expected = {
      {"GPIB-CONFIG/Board0", "1"}, {"ALIASES/Alias0", "'x [GPIB-CONFIG]  Board0=0','GPIB0::1::INSTR' "}, {"S/k", "  "}};
  EXPECT_EQ(entriesOf(doc), expected);  // what is held is what the file says
}

TEST(IniStoreNames, NamesThatWouldChangeTheStructureAreRefused) {
  const std::vector<std::string> bad = {"",   "a=b", "a]b", "[a", "a\nb", "a\rb",
                                        ";a", "#a",  " a",  "a ", "\ta",  std::string("a\0b", 3)};
  for (const std::string& name : bad) {
    Document doc;
    EXPECT_FALSE(doc.write(name, "key", "v")) << "section " << name;
    EXPECT_FALSE(doc.write("S", name, "v")) << "key " << name;
    EXPECT_TRUE(entriesOf(doc).empty());
  }
  Document doc;
  EXPECT_TRUE(doc.write("GPIB-VXI-RSRC-ALIAS", "Name0", "v"));
  EXPECT_TRUE(doc.write("a;b#c", "x.y-z", "v"));
}

TEST(IniStoreNames, NamesAlreadyInTheFileAreTakenAsTheyStand) {
  Document doc = parsed("[]\nx[1]=2\n[a=b]\n");
  EXPECT_TRUE(doc.write("", "x[1]", "3"));
  EXPECT_TRUE(doc.write("a=b", "k", "v"));
  EXPECT_FALSE(doc.write("a=b", "k]", "v"));  // a new key still has to be a valid name
  EXPECT_EQ(doc.render(), "[]\nx[1]=3\n[a=b]\nk=v\n");
  EXPECT_EQ(entriesOf(parsed("[]\nx[1]=3\n[a=b]\nk=v\n")), (Entries{{"/x[1]", "3"}, {"a=b/k", "v"}}));
}

TEST(IniStoreNames, AKeyThatOpensABracketNeverTakesAValueThatWouldCloseIt) {
  // "[x = 1" is an entry only while its line holds no ']': written with
  // one, it would come back as a section header holding the lines after it.
  const std::string text = "[]\n[x = 1\r\nk=v\n";
  Document doc = parsed(text);
  EXPECT_FALSE(doc.write("", "[x", "] a"));
  EXPECT_FALSE(doc.write("", "[X", "a]"));
  EXPECT_EQ(doc.render(), text);
  EXPECT_TRUE(doc.write("", "[x", "2"));
  EXPECT_EQ(doc.render(), "[]\n[x=2\r\nk=v\n");
  EXPECT_EQ(entriesOf(parsed(doc.render())), (Entries{{"/[x", "2"}, {"/k", "v"}}));
}

TEST(IniStoreWrite, ReplacesTheLiveEntryAndNeverMakesADuplicate) {
  Document doc = parsed(kHandEdited);
  ASSERT_TRUE(doc.write("Gpib-Config", "SrqPollTime", "42"));
  ASSERT_TRUE(doc.write("GPIB-CONFIG", "DisableIbListen", "1"));
  // The first copy of the section takes the value and keeps its spelling,
  // the duplicate key in it stays behind it; the second copy is kept as it
  // was.
  const std::string from = "[gpib-config]\r\nSRQPollTime=500\r\nsrqpolltime=999\r\n[GPIB-CONFIG]\r\n";
  ASSERT_NE(kHandEdited.find(from), std::string::npos);
  const std::string to = "[gpib-config]\r\nSRQPollTime=42\r\nsrqpolltime=999\r\nDisableIbListen=1\r\n[GPIB-CONFIG]\r\n";
  EXPECT_EQ(doc.render(), edited(kHandEdited, {{from, to}}));
}

TEST(IniStoreWrite, AKeyKeepsTheFilesSpellingAndAnUnchangedValueItsLine) {
  // The key "Key" written in section S; however the store finds the line
  // (beside the key found last, through the index of a section whose lines
  // fill their room, or through the index that would have taken a new key),
  // it keeps the file's spelling.
  const struct {
    const char* file;
    const char* value;
    const char* expected;
  } cases[] = {
      {"[S]\nKEY=1\n", "2", "[S]\nKEY=2\n"},
      {"[S]\na=1\nkEY=1\n", "2", "[S]\na=1\nkEY=2\n"},
      {"[S]\na=1\nb=2\nKEY=1\n", "2", "[S]\na=1\nb=2\nKEY=2\n"},
      {"[S]\na=1\nb=2\nKEY=1\n; end\n", "2", "[S]\na=1\nb=2\nKEY=2\n; end\n"},
      {"[S]\n  KEY\t= 1\n", "2", "[S]\nKEY=2\n"},
      // The value it holds: the line stays as it is.
      {"[S]\n  KEY\t= 1\n", "1", "[S]\n  KEY\t= 1\n"},
      {"[S]\na=1\nb=2\nkey = \"1\"\n; end\n", "1", "[S]\na=1\nb=2\nkey = \"1\"\n; end\n"},
      {"[S]\na=1\nb=2\nkey = \" 1\"\n", " 1", "[S]\na=1\nb=2\nkey = \" 1\"\n"},
      {"[S]\nKey= \n", "", "[S]\nKey= \n"},
  };
  for (const auto& c : cases) {
    Document doc = parsed(c.file);
    ASSERT_TRUE(doc.write("S", "Key", c.value));
    EXPECT_EQ(doc.render(), c.expected) << c.file;
  }
}

TEST(IniStoreWrite, EveryKeyIsFoundHoweverLargeTheSectionGrows) {
  // Keys far down a section, and sections growing well past what their
  // index was first made for: each key is still found, and only the first
  // of each name.
  Document doc = parsed("[Far]\n" + std::string(70000, '\n') + "far=1\nFAR=2\n[S]\nfirst=1\nFIRST=2\n; end\n");
  for (const char* section : {"S", "New"}) {
    for (int i = 0; i < 70000; ++i) ASSERT_TRUE(doc.write(section, "Key" + std::to_string(i), std::to_string(i)));
  }
  for (const char* section : {"s", "new"}) {
    for (int i = 0; i < 70000; i += 7)
      ASSERT_EQ(doc.find(section, "key" + std::to_string(i)).value(), std::to_string(i));
    EXPECT_FALSE(doc.find(section, "Key70000").has_value());
  }
  EXPECT_EQ(doc.find("far", "Far").value(), "1");
  EXPECT_EQ(doc.find("S", "First").value(), "1");
  ASSERT_TRUE(doc.write("S", "first", "3"));
  // What the file says: every key once, the duplicates as they were.
  const std::string text = doc.render();
  std::vector<std::string> s = {"first=3", "FIRST=2"};
  std::vector<std::string> added;
  for (int i = 0; i < 70000; ++i) added.push_back("Key" + std::to_string(i) + "=" + std::to_string(i));
  s.insert(s.end(), added.begin(), added.end());
  EXPECT_EQ(testing_support::sectionsIn(text), (std::vector<std::string>{"Far", "S", "New"}));
  EXPECT_EQ(testing_support::entriesIn(text, "Far"), (std::vector<std::string>{"far=1", "FAR=2"}));
  EXPECT_TRUE(testing_support::entriesIn(text, "S") == s);
  EXPECT_TRUE(testing_support::entriesIn(text, "New") == added);
}

TEST(IniStoreWrite, NewEntriesJoinTheirSectionAndNewSectionsTheEnd) {
  Document doc = parsed("[A]\nx=1\n; about B\n\n[B]\ny=2");
  doc.write("A", "z", "3");
  doc.write("B", "w", "4");
  doc.write("C", "v", "5");
  EXPECT_EQ(doc.render(), "[A]\nx=1\nz=3\n; about B\n\n[B]\ny=2\nw=4\n\n[C]\nv=5\n");
}

TEST(IniStoreWrite, RemovingASectionRemovesEveryCopy) {
  Document doc = parsed("[A]\nx=1\n[B]\ny=2\n[a]\nx=3\n");
  doc.removeSection("A");
  EXPECT_EQ(doc.render(), "[B]\ny=2\n");
  doc.write("A", "x", "4");
  EXPECT_EQ(doc.render(), "[B]\ny=2\n\n[A]\nx=4\n");
  doc.removeSection("missing");
}

TEST(IniStoreWrite, ANewSectionIsSetOffByOneBlankLineAndSavesAgainTheSame) {
  // New lines take the line end of the file's first line.
  const std::pair<std::string, std::string> cases[] = {
      {"[A]\nk=1\n", "[A]\nk=1\n\n[B]\nx=1\n"},
      {"[A]\nk=1\n\n", "[A]\nk=1\n\n[B]\nx=1\n"},
      {"[A]\nk=1", "[A]\nk=1\n\n[B]\nx=1\n"},
      {"[A]\r\nk=1\r\n\r\n", "[A]\r\nk=1\r\n\r\n[B]\r\nx=1\r\n"},
      {"; c\n[A]\r\nk=1\r\n\r\n", "; c\n[A]\r\nk=1\r\n\r\n[B]\nx=1\n"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    Document doc = parsed(text);
    ASSERT_TRUE(doc.write("B", "x", "1"));
    const std::string once = doc.render();
    EXPECT_EQ(once, expected);
    Document again = parsed(once);
    again.removeSection("B");
    ASSERT_TRUE(again.write("B", "x", "1"));
    EXPECT_EQ(again.render(), once);
  }
}

TEST(IniStoreWrite, ASectionFoundLastIsForgottenWhenSectionsMove) {
  // The section found last is remembered (here the removed one); the
  // removal moves a duplicate of another name into its place, which must
  // not be taken for the live section of that name.
  Document doc = parsed("[A]\nk=first\n[B]\nx=1\n[A]\nk=second\n");
  EXPECT_EQ(doc.find("A", "k").value_or("absent"), "first");
  doc.removeSection("B");
  EXPECT_EQ(doc.find("A", "k").value_or("absent"), "first");
  ASSERT_TRUE(doc.write("A", "k", "third"));
  EXPECT_EQ(doc.render(), "[A]\nk=third\n[A]\nk=second\n");
}

TEST(IniStoreWrite, TheFirstOfEqualSectionsIsLiveHoweverManyTheFileHas) {
  // Few sections are found by reading their names, many through an index;
  // sections added in a transaction may cross from one to the other and
  // back when it is rolled back.
  for (const int count : {2, 15, 16, 17, 40}) {
    SCOPED_TRACE(count);
    std::string text;
    for (int i = 0; i < count; ++i) text += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    text += "[s1]\nk=again\n";
    Document doc = parsed(text);
    EXPECT_EQ(doc.find("S1", "k").value_or("absent"), "1");
    EXPECT_EQ(doc.find("S" + std::to_string(count - 1), "k").value_or("absent"), std::to_string(count - 1));
    EXPECT_FALSE(doc.find("S" + std::to_string(count), "k"));

    doc.begin();
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(doc.write("N" + std::to_string(i), "k", "new"));
    EXPECT_EQ(doc.find("n7", "k").value_or("absent"), "new");
    EXPECT_EQ(doc.find("s1", "k").value_or("absent"), "1");
    doc.rollback();
    EXPECT_EQ(doc.render(), text);
    EXPECT_FALSE(doc.find("N0", "k"));
    EXPECT_EQ(doc.find("S1", "k").value_or("absent"), "1");

    for (int i = 0; i < 8; ++i) ASSERT_TRUE(doc.write("N" + std::to_string(i), "k", std::to_string(i)));
    ASSERT_TRUE(doc.write("s1", "k", "changed"));
    doc.removeSection("S0");
    EXPECT_EQ(doc.find("N5", "k").value_or("absent"), "5");
    std::string expected = text.substr(text.find("[S1]"));
    expected.replace(expected.find("k=1\n"), 4, "k=changed\n");
    for (int i = 0; i < 8; ++i) expected += "\n[N" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
    EXPECT_EQ(doc.render(), expected);
  }
}

TEST(IniStoreValues, ANulInAValueIsStoredAsABlank) {
  Document doc;
  ASSERT_TRUE(doc.write("S", "k", std::string("a\0b", 3)));
  EXPECT_EQ(doc.find("S", "k").value_or("absent"), "a b");
  EXPECT_EQ(doc.render(), nativeText("[S]\nk=a b\n"));
}

TEST(IniStoreBlocks, ASectionKeptAsTextReadsAndChangesAsItsLinesWould) {
  Document doc = parsed("[GPIB-CONFIG]\nBoard0=1\n");
  std::string body;
  Document::appendEntry(body, "NumOfResources", "2");
  body += doc.lineEnd();
  Document::appendEntry(body, "Name0", " padded ");
  body += doc.lineEnd();
  ASSERT_TRUE(doc.addSectionText("GPIB-RSRC-ALIAS", body));
  EXPECT_FALSE(doc.addSectionText("gpib-rsrc-alias", body));  // never a duplicate
  EXPECT_FALSE(doc.addSectionText("bad]name", body));
  EXPECT_EQ(doc.find("GPIB-RSRC-ALIAS", "name0").value_or("absent"), " padded ");
  EXPECT_EQ(doc.render(), "[GPIB-CONFIG]\nBoard0=1\n\n[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=\" padded \"\n");
  // A write looks inside: the block becomes lines, the text stays the same.
  ASSERT_TRUE(doc.write("GPIB-RSRC-ALIAS", "NumOfResources", "3"));
  ASSERT_TRUE(doc.write("GPIB-RSRC-ALIAS", "Enabled0", "1"));
  EXPECT_EQ(doc.render(),
            "[GPIB-CONFIG]\nBoard0=1\n\n[GPIB-RSRC-ALIAS]\nNumOfResources=3\nName0=\" padded \"\nEnabled0=1\n");
  // A rollback after the split gives back what was there, text and all.
  Document other = parsed("");
  ASSERT_TRUE(other.addSectionText("S", "k=1" + std::string(other.lineEnd())));
  other.begin();
  ASSERT_TRUE(other.write("S", "k", "2"));
  ASSERT_TRUE(other.write("S", "j", "3"));
  other.rollback();
  EXPECT_EQ(other.render(), testing_support::nativeText("[S]\nk=1\n"));
  EXPECT_EQ(other.find("S", "j").value_or("absent"), "absent");
}

TEST(IniStoreUnsigned, OnlyAnUnsigned32BitDecimalNumberIsANumber) {
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {{"0", 0u},
                                                                                   {"500", 500u},
                                                                                   {"0012", 12u},
                                                                                   {"4294967295", 4294967295u},
                                                                                   {" 7 ", 7u},
                                                                                   {"\"8\"", 8u},
                                                                                   {"4294967296", std::nullopt},
                                                                                   {"-1", std::nullopt},
                                                                                   {"12a", std::nullopt},
                                                                                   {"", std::nullopt},
                                                                                   {"0x10", std::nullopt},
                                                                                   {"+3", std::nullopt},
                                                                                   {"1 2", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    const Document doc = parsed("[S]\nk=" + text + "\n");
    EXPECT_EQ(doc.findUnsigned("S", "k"), expected) << text;
  }
  Document doc;
  doc.writeUnsigned("S", "k", 4294967295u);
  EXPECT_EQ(doc.render(), nativeText("[S]\nk=4294967295\n"));
}

TEST(IniStoreSave, ReplacesTheFileWholeKeepingItsMode) {
  TempDir dir;
  const std::string path = dir.file("deep/er/wrenfold.ini");
  Document doc;
  doc.write("S", "k", "1");
  ASSERT_TRUE(testing_support::saveDocumentTo(doc, path));  // makes the missing directories
  EXPECT_EQ(readText(path), nativeText("[S]\nk=1\n"));
#if !defined(_WIN32)
  std::filesystem::permissions(path, std::filesystem::perms(0640));
#endif
  doc.write("S", "k", "2");
  ASSERT_TRUE(testing_support::saveDocumentTo(doc, path));
  EXPECT_EQ(readText(path), nativeText("[S]\nk=2\n"));
#if !defined(_WIN32)
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
#endif
  // No temporary file left; the lock file stays.
  EXPECT_EQ(dir.list("deep/er"), (std::vector<std::string>{".wrenfold.ini.lock", "wrenfold.ini"}));
}

TEST(IniStoreSave, RewritesInPlaceWhenTheDirectoryTakesNoNewFile) {
  TempDir dir;
  const std::string path = dir.file("wrenfold.ini");
  writeText(path, "[S]\nk=1\n");
  testing_support::FakePlatform noTemp;
  noTemp.fault = testing_support::FileFault::CreateTemp;
  platform::ScopedPlatform scoped(noTemp);
  Document doc;
  doc.write("S", "k", "2");
  ASSERT_TRUE(testing_support::saveDocumentTo(doc, path));
  EXPECT_EQ(readText(path), nativeText("[S]\nk=2\n"));
  EXPECT_FALSE(testing_support::saveDocumentTo(doc, dir.file("absent.ini")));  // nothing to rewrite
}

TEST(IniStoreSave, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  using testing_support::FileFault;
  for (const FileFault fault : {FileFault::Write, FileFault::Flush, FileFault::Rename, FileFault::MakeDirectories}) {
    TempDir dir;
    const std::string path = dir.file("wrenfold.ini");
    writeText(path, "[S]\nk=old\n");
    testing_support::FakePlatform failing;
    failing.fault = fault;
    platform::ScopedPlatform scoped(failing);
    Document doc;
    doc.write("S", "k", "new");
    EXPECT_FALSE(testing_support::saveDocumentTo(doc, path)) << static_cast<int>(fault);
    EXPECT_EQ(readText(path), "[S]\nk=old\n");
    const std::vector<std::string> left = dir.list();
    EXPECT_EQ(left.back(), "wrenfold.ini");
    EXPECT_LE(left.size(), 2u);  // the lock file, unless no lock could be taken
  }
}

TEST(IniStoreParsed, TheParsedBytesAreKnownAfterAnyChange) {
  // The text itself while it stands; its fingerprint once a change
  // overwrote it in place or a compaction moved it.
  const std::string text = "[S]\nk=12345\nother=1\n";
  Document doc;
  doc.parse(text);
  ASSERT_TRUE(doc.parsed().text);
  EXPECT_EQ(*doc.parsed().text, text);
  doc.write("S", "k", "1");  // shorter, outside a transaction: in place
  EXPECT_FALSE(doc.parsed().text);
  EXPECT_EQ(doc.parsed().print, inistore::contentPrint(text));

  std::string big = "[S]\n";
  for (int i = 0; i < 20000; ++i) big += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  doc.parse(big);
  doc.removeSection("S");
  doc.write("T", "k", "1");  // most of the text is garbage now: compacted
  doc.begin();
  doc.commit();
  EXPECT_FALSE(doc.parsed().text);
  EXPECT_EQ(doc.parsed().print, inistore::contentPrint(big));

  // A whole new text (a mended file) is a change like any other, twice too.
  doc.parse(text);
  doc.replaceText("[T]\nk=2\n");
  doc.replaceText("[U]\nk=3\n");
  EXPECT_EQ(doc.render(), "[U]\nk=3\n");
  EXPECT_EQ(doc.find("U", "k"), "3");
  EXPECT_FALSE(doc.parsed().text);
  EXPECT_EQ(doc.parsed().print, inistore::contentPrint(text));
}

TEST(IniStoreParsed, ATargetIsComparedByItsBytes) {
  TempDir dir;
  const std::string path = dir.file("wrenfold.ini");
  const std::string text = "[S]\nk=1\n";
  Document doc;
  doc.parse(text);
  for (const bool overwritten : {false, true}) {
    SCOPED_TRACE(overwritten);
    if (overwritten) doc.write("S", "k", "2");
    for (const auto& [onDisk, same] : std::vector<std::pair<std::string, bool>>{
             {text, true}, {"[S]\nk=3\n", false}, {"[S]\nk=1\n\n", false}, {"[S]\n", false}}) {
      writeText(path, onDisk);
      inistore::SaveLock lock;
      platform::IoError error;
      ASSERT_TRUE(lock.acquire(path, std::chrono::seconds(1), error));
      platform::TargetFacts facts;
      const inistore::TargetCheck check = inistore::checkTarget(lock, doc, facts);
      EXPECT_EQ(check.result, platform::ReadResult::Read);
      EXPECT_EQ(check.same, same) << onDisk;
    }
  }
}

}  // namespace
