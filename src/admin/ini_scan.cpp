// SPDX-License-Identifier: MIT
#include "admin/ini_scan.h"

#include <map>

namespace admin {
namespace {

// Splits a file's bytes into lines and joins them again, reads a line as header, entry, comment or
// other, and indexes a whole file by section and key. splitLines keeps how each line ended, so
// that joinLines can give the same bytes back. IniScan runs readLine over the split lines and
// records for each its section and the first entry of its key. Names are compared with ASCII case
// folded, by sameName or as folded map keys. Readings and section names are views into the IniLine
// texts, so those must stay unchanged while a scan is in use.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string_view lineEndText(LineEnd end) {
  // Indexed by the enumerator's value, so the order must stay that of LineEnd.
  static constexpr std::string_view kText[] = {"", "\n", "\r\n", "\r"};
  return kText[static_cast<int>(end)];
}

}  // namespace

IniText splitLines(std::string_view bytes) {
  IniText text;
  if (bytes.substr(0, kBom.size()) == kBom) {
    text.bom = true;
    bytes.remove_prefix(kBom.size());
  }
  std::size_t pos = 0;
  // An end closes the line before it and opens none: "a\n" is one line, and empty input gives no
  // lines.
  while (pos < bytes.size()) {
    const std::size_t at = bytes.find_first_of("\r\n", pos);
    IniLine line;
    line.number = text.lines.size() + 1;
    if (at == std::string_view::npos) {
      line.text = bytes.substr(pos);
      pos = bytes.size();
    } else {
      line.text = bytes.substr(pos, at - pos);
      if (bytes[at] == '\n') {
        line.end = LineEnd::Lf;
        pos = at + 1;
      } else if (at + 1 < bytes.size() && bytes[at + 1] == '\n') {
        // CR LF is one end: "a\r\nb" is two lines, not three with an empty one between, which
        // would shift the line numbers.
        line.end = LineEnd::CrLf;
        pos = at + 2;
      } else {
        line.end = LineEnd::Cr;
        pos = at + 1;
      }
    }
    text.lines.push_back(std::move(line));
  }
  return text;
}

std::string joinLines(const IniText& text, LineEnd lineEnd) {
  std::string out;
  if (text.bom) out.append(kBom);
  for (std::size_t i = 0; i < text.lines.size(); ++i) {
    const IniLine& line = text.lines[i];
    out.append(line.text);
    const bool last = i + 1 == text.lines.size();
    // Only a last line may go without an end; elsewhere the next line would run on into it.
    out.append(lineEndText(line.end == LineEnd::None && !last ? lineEnd : line.end));
  }
  return out;
}

LineReading readLine(std::string_view text) {
  LineReading r;
  const std::string_view content = trim(text);
  if (content.empty()) return r;
  // Without a ']' the line is no header and is read on: "[a=b" is an entry with the key "[a".
  if (content.front() == '[' && content.find(']') != std::string_view::npos) {
    r.kind = LineKind::Header;
    r.name = trim(content.substr(1, content.find(']') - 1));
    return r;
  }
  if (content.front() == ';' || content.front() == '#') {
    r.kind = LineKind::Comment;
    return r;
  }
  r.kind = LineKind::Other;
  // Searched in the whole line, not the trimmed content, so that the offsets count from the line's
  // start.
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return r;
  // The loop needs no bound: it stops at the '=' at the latest.
  std::size_t begin = 0;
  while (isBlank(text[begin])) ++begin;
  std::size_t keyEnd = equals;
  while (keyEnd > begin && isBlank(text[keyEnd - 1])) --keyEnd;
  if (keyEnd == begin) return r;
  r.kind = LineKind::Entry;
  r.keyBegin = begin;
  r.keyEnd = keyEnd;
  r.name = text.substr(begin, keyEnd - begin);
  std::size_t valueBegin = equals + 1;
  std::size_t valueEnd = text.size();
  while (valueBegin < valueEnd && isBlank(text[valueBegin])) ++valueBegin;
  while (valueEnd > valueBegin && isBlank(text[valueEnd - 1])) --valueEnd;
  r.valueBegin = valueBegin;
  r.valueEnd = valueEnd;
  r.value = text.substr(valueBegin, valueEnd - valueBegin);
  // Two characters at least, so that a lone quote is kept. For k = "a b" the value is a b, while
  // valueBegin 4 and valueEnd 9 still span the quotes.
  if (r.value.size() >= 2 && r.value.front() == '"' && r.value.back() == '"') {
    r.value = r.value.substr(1, r.value.size() - 2);
  }
  return r;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = fold(c);
  return out;
}

IniScan::IniScan(const std::vector<IniLine>& lines) : lines_(&lines) {
  readings_.reserve(lines.size());
  sectionOf_.resize(lines.size());
  firstOfKey_.resize(lines.size());
  sections_.push_back(IniSection{});
  std::map<std::string, std::size_t> sectionsByName;
  std::map<std::string, std::size_t> keysOfSection;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    readings_.push_back(readLine(lines[i].text));
    const LineReading& r = readings_.back();
    firstOfKey_[i] = i;
    if (r.kind == LineKind::Header) {
      sections_.back().end = i;
      IniSection section;
      section.name = r.name;
      section.header = i;
      section.begin = i + 1;
      section.live = sections_.size();
      // The store finds a section by its name's first appearance.
      const auto [at, added] = sectionsByName.emplace(folded(r.name), sections_.size());
      // A repeated name points back to the first section of that name; the section is still listed
      // with its own body.
      if (!added) section.live = at->second;
      sections_.push_back(section);
      // Keys are told apart within one section body, so a repeated section starts afresh.
      keysOfSection.clear();
    } else if (r.kind == LineKind::Entry) {
      const auto [at, added] = keysOfSection.emplace(folded(r.name), i);
      if (!added) firstOfKey_[i] = at->second;
    }
    // Set after a header has pushed its section, so a header line belongs to the section it opens.
    sectionOf_[i] = sections_.size() - 1;
  }
  sections_.back().end = lines.size();
}

std::optional<std::size_t> IniScan::find(std::string_view name) const {
  // Starts at 1, as section 0 has no header and so no name to find.
  for (std::size_t s = 1; s < sections_.size(); ++s) {
    if (sections_[s].live == s && sameName(sections_[s].name, name)) return s;
  }
  return std::nullopt;
}

std::string entryText(const IniScan& scan, std::size_t line) {
  const LineReading& r = scan.reading(line);
  return std::string(r.name) + "=" + std::string(r.value);
}

}  // namespace admin
