// SPDX-License-Identifier: MIT
#include "ini_lines.h"

namespace testing_support {
namespace {

// Splits a file's text into lines, sorts each into a kind and carries the current section name
// from header to header. The text and end of the lines, joined in order, give the input back
// unchanged. The two queries at the bottom filter that list.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<IniLine> iniLines(std::string_view file) {
  std::vector<IniLine> lines;
  std::string section;
  while (!file.empty()) {
    IniLine line;
    const std::size_t cut = file.find_first_of("\r\n");
    line.text = file.substr(0, cut);
    if (cut == std::string_view::npos) {
      file = {};
    } else {
      // CR LF counts as one end, so "a\r\nb" gives two lines, not three. At a final CR the
      // comparison sees one character and takes just that.
      line.end = file.substr(cut, file.compare(cut, 2, "\r\n") == 0 ? 2 : 1);
      file.remove_prefix(cut + line.end.size());
    }
    const std::string_view content = trimmed(line.text);
    const std::size_t equals = line.text.find('=');
    // Tested before comments and entries, so "[a=b]" is a header; likewise "; a=b" is a comment
    // because entries come last.
    if (!content.empty() && content.front() == '[' && content.find(']') != std::string_view::npos) {
      line.kind = IniLine::Kind::Header;
      // The name stops at the first ']': "[ a ] x" gives "a". Set before the line takes its
      // section, so a header carries its own name.
      section = trimmed(content.substr(1, content.find(']') - 1));
    } else if (content.empty()) {
      line.kind = IniLine::Kind::Blank;
    } else if (content.front() == ';' || content.front() == '#') {
      line.kind = IniLine::Kind::Comment;
    } else if (equals != std::string::npos) {
      line.kind = IniLine::Kind::Entry;
      // `equals` is an offset into the untrimmed line, so the key is cut from that and not from
      // `content`. " a = b" gives key "a" and value " b".
      line.key = trimmed(std::string_view(line.text).substr(0, equals));
      line.value = line.text.substr(equals + 1);
    }
    line.section = section;
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> entriesIn(std::string_view file, std::string_view section) {
  std::vector<std::string> out;
  for (const IniLine& line : iniLines(file)) {
    // The section name must match exactly, case included.
    if (line.kind == IniLine::Kind::Entry && line.section == section) out.push_back(line.key + "=" + line.value);
  }
  return out;
}

std::vector<std::string> sectionsIn(std::string_view file) {
  std::vector<std::string> out;
  for (const IniLine& line : iniLines(file)) {
    if (line.kind == IniLine::Kind::Header) out.push_back(line.section);
  }
  return out;
}

}  // namespace testing_support
