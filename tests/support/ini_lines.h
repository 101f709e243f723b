// SPDX-License-Identifier: MIT
// Every line of an INI file as it stands, for judging what a save wrote.
// Written apart from the store on purpose, and kept small enough to check by
// eye: a line is a section header when its first character but blanks is
// '[' and it holds a ']'; an entry when it holds a '=' and is no comment; a
// comment when its first character but blanks is ';' or '#'; blank when it
// holds blanks only; anything else is other text. Lines end at LF, CR LF or
// a lone CR.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct IniLine {
  enum class Kind { Header, Entry, Comment, Blank, Other };
  Kind kind = Kind::Other;
  std::string section;  // the name in the header above it as spelt there (a header's own); "" before the first
  std::string key;      // an entry's text before its first '=', without the blanks around it
  std::string value;    // an entry's text after its first '=', exactly as it stands
  std::string text;     // the whole line, without its line end
  std::string end;      // "\n", "\r\n", "\r", or "" for a last line without one
};

std::vector<IniLine> iniLines(std::string_view file);

// Every entry of every section spelt `section`, duplicates included, in file
// order, as "key=value" (the key without its blanks, the value as it stands).
std::vector<std::string> entriesIn(std::string_view file, std::string_view section);

// Every section header's name, duplicates included, in file order.
std::vector<std::string> sectionsIn(std::string_view file);

}  // namespace testing_support
