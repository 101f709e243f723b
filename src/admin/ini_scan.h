// SPDX-License-Identifier: MIT
// A configuration file as lines, each read as the library's store reads it,
// for the commands that check and mend a file by its lines: the store keeps
// no line numbers, and a mended file must keep every line it does not mend
// byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace admin {

enum class LineEnd : std::uint8_t { None, Lf, CrLf, Cr };

struct IniLine {
  std::string text;  // without its line end
  LineEnd end = LineEnd::None;
  std::size_t number = 0;  // its line in the file as read, from 1; 0 for a line a repair made
};

// The file's bytes as lines: LF, CR LF and a lone CR end a line, and a
// UTF-8 byte-order mark before the first is set aside.
struct IniText {
  bool bom = false;
  std::vector<IniLine> lines;
};
IniText splitLines(std::string_view bytes);
// The bytes again; a line without its line end that is not the last gets
// `lineEnd`.
std::string joinLines(const IniText& text, LineEnd lineEnd);

enum class LineKind : std::uint8_t {
  Blank,
  Comment,  // its first character but blanks is ';' or '#'
  Header,   // "[name]", blanks around allowed, anything after the ']' ignored
  Entry,    // "key=value"
  Other,    // anything else, which the store keeps and ignores
};

// One line as the store reads it.
struct LineReading {
  LineKind kind = LineKind::Blank;
  std::string_view name;                     // Header: the section's name; Entry: the key, without blanks
  std::string_view value;                    // Entry: without blanks and outer double quotes
  std::size_t keyBegin = 0, keyEnd = 0;      // Entry: where the key lies in the line
  std::size_t valueBegin = 0, valueEnd = 0;  // Entry: the value's text, blanks cut, quotes kept
};
LineReading readLine(std::string_view text);

// Names of sections and keys match regardless of ASCII case.
bool sameName(std::string_view a, std::string_view b);
// The text with ASCII capitals made small: the key of a name that matches
// regardless of case.
std::string folded(std::string_view s);

struct IniSection {
  std::string_view name;  // empty for the lines before the first header
  std::optional<std::size_t> header;
  std::size_t begin = 0, end = 0;  // its body: lines [begin, end)
  std::size_t live = 0;            // the section of its name that the store reads: the first
};

// Where each line belongs, and which section and entry of a name is the
// one the store reads. Views refer to the lines, which must outlive it.
class IniScan {
 public:
  explicit IniScan(const std::vector<IniLine>& lines);

  const std::vector<IniLine>& lines() const { return *lines_; }
  const LineReading& reading(std::size_t line) const { return readings_[line]; }
  // sections()[0] holds the lines before the first header.
  const std::vector<IniSection>& sections() const { return sections_; }
  std::size_t sectionOf(std::size_t line) const { return sectionOf_[line]; }
  // The section of that name that the store reads, if any.
  std::optional<std::size_t> find(std::string_view name) const;
  // Of the entries of one key in one section, the first: the one read.
  std::size_t firstOfKey(std::size_t line) const { return firstOfKey_[line]; }
  bool isLiveEntry(std::size_t line) const {
    return readings_[line].kind == LineKind::Entry && firstOfKey_[line] == line;
  }

 private:
  const std::vector<IniLine>* lines_;
  std::vector<LineReading> readings_;
  std::vector<IniSection> sections_;
  std::vector<std::size_t> sectionOf_;
  std::vector<std::size_t> firstOfKey_;
};

// "Key=value" as an entry line gives them.
std::string entryText(const IniScan& scan, std::size_t line);

}  // namespace admin
