// SPDX-License-Identifier: MIT
// The tests' own reader of saved files: it must see every line as it stands.
#include "ini_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::IniLine;
using testing_support::iniLines;
using Kind = IniLine::Kind;

TEST(IniLines, EveryLineAsItStands) {
  // A lone CR ends a line too: the tab after "srqpolltime=7\r" is a blank line of its own, and the
  // last line has no end at all.
  const std::string file =
      "; top\r\n"
      "[ gpib-config ] x\r\n"
      " SRQPollTime = 5 \n"
      "srqpolltime=7\r"
      "\t\n"
      "# hash\n"
      "not understood\n"
      "[A]\n"
      "k=[v]=w\n"
      "=v\n"
      "last=1";
  // A header row already carries its own name, without blanks or the text after the bracket. Keys
  // are trimmed but values are not: " SRQPollTime = 5 " gives "SRQPollTime" and " 5 ". The first
  // '=' splits, so "k=[v]=w" is an entry with the value "[v]=w".
  const struct {
    Kind kind;
    const char* section;
    const char* key;
    const char* value;
    const char* end;
  } expected[] = {
      {Kind::Comment, "", "", "", "\r\n"},
      {Kind::Header, "gpib-config", "", "", "\r\n"},
      {Kind::Entry, "gpib-config", "SRQPollTime", " 5 ", "\n"},
      {Kind::Entry, "gpib-config", "srqpolltime", "7", "\r"},
      {Kind::Blank, "gpib-config", "", "", "\n"},
      {Kind::Comment, "gpib-config", "", "", "\n"},
      {Kind::Other, "gpib-config", "", "", "\n"},
      {Kind::Header, "A", "", "", "\n"},
      {Kind::Entry, "A", "k", "[v]=w", "\n"},
      {Kind::Entry, "A", "", "v", "\n"},
      {Kind::Entry, "A", "last", "1", ""},
  };
  const std::vector<IniLine> lines = iniLines(file);
  // Must stop the test here, as the loop indexes expected by the number of lines read.
  ASSERT_EQ(lines.size(), std::size(expected));
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& e = expected[i];
    EXPECT_EQ(lines[i].kind, e.kind) << i;
    EXPECT_EQ(lines[i].section, e.section) << i;
    EXPECT_EQ(lines[i].key, e.key) << i;
    EXPECT_EQ(lines[i].value, e.value) << i;
    EXPECT_EQ(lines[i].end, e.end) << i;
    joined += lines[i].text + lines[i].end;
  }
  EXPECT_EQ(joined, file);  // nothing lost, nothing added
  // Both spellings of the key are listed, in file order; comments, blanks and other lines are left
  // out.
  EXPECT_EQ(testing_support::entriesIn(file, "gpib-config"),
            (std::vector<std::string>{"SRQPollTime= 5 ", "srqpolltime=7"}));
  EXPECT_EQ(testing_support::sectionsIn(file), (std::vector<std::string>{"gpib-config", "A"}));
}

}  // namespace
