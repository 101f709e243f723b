#include "inistore/document.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace inistore {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A value that would not read back as itself unless it is put in double
// quotes: one with a blank at either end, or one that is itself quoted.
bool needsQuotes(std::string_view value) {
  if (value.empty()) return false;
  if (isBlank(value.front()) || isBlank(value.back())) return true;
  return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

}  // namespace

Document::Document() {
  sections_.emplace_back();
#if defined(_WIN32)
  defaultEol_ = Eol::CrLf;
#endif
}

bool Document::isValidName(std::string_view name) {
  if (name.empty() || isBlank(name.front()) || isBlank(name.back())) return false;
  if (name.front() == ';' || name.front() == '#') return false;
  return name.find_first_of(std::string_view("=[]\r\n\0", 7)) == std::string_view::npos;
}

Document::Span Document::append(std::string_view text) {
  if (pool_.size() + text.size() >= 0xFFFFFFFFu) throw std::bad_alloc();
  const Span span{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(text.size())};
  pool_.append(text);
  return span;
}

Document::Span Document::appendStorable(std::string_view value) {
  const Span span = append(value);
  for (std::uint32_t i = 0; i < span.len; ++i) {
    char& c = pool_[span.pos + i];
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return span;
}

void Document::storeValue(Line& line, std::string_view value) {
  // A rewritten line no longer renders its old text, so a value that fits
  // reuses the old value's bytes; the pool then does not grow with every
  // rewrite of a counter.
  if (value.size() <= line.value.len) {
    char* dst = pool_.data() + line.value.pos;
    std::memcpy(dst, value.data(), value.size());
    std::replace_if(
        dst, dst + value.size(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    line.value.len = static_cast<std::uint32_t>(value.size());
  } else {
    line.value = appendStorable(value);
  }
  line.rewritten = true;
}

std::uint32_t Document::findSection(std::string_view name) const {
  return sectionIndex_.find(name, [this](std::uint32_t s) { return view(sections_[s].name); });
}

std::uint32_t Document::addSection(std::string_view name) {
  Section section;
  section.name = append(name);
  section.isNew = true;
  section.header.eol = defaultEol_;
  sections_.push_back(std::move(section));
  const auto id = static_cast<std::uint32_t>(sections_.size() - 1);
  sectionIndex_.insert(name, id, [this](std::uint32_t s) { return view(sections_[s].name); });
  return id;
}

void Document::indexSections() {
  sectionIndex_.clear();
  const auto nameOf = [this](std::uint32_t s) { return view(sections_[s].name); };
  for (std::uint32_t s = 1; s < sections_.size(); ++s) {
    const std::string_view name = view(sections_[s].name);
    if (sectionIndex_.find(name, nameOf) == NameIndex::npos) sectionIndex_.insert(name, s, nameOf);
  }
}

std::optional<std::string_view> Document::find(std::string_view section, std::string_view key) const {
  const std::uint32_t s = findSection(section);
  if (s == NameIndex::npos) return std::nullopt;
  const Section& sec = sections_[s];
  const std::uint32_t i = sec.keys.find(key, [&](std::uint32_t k) { return view(sec.lines[k].key); });
  if (i == NameIndex::npos) return std::nullopt;
  return view(sec.lines[i].value);
}

bool Document::write(std::string_view section, std::string_view key, std::string_view value) {
  if (!isValidName(section) || !isValidName(key)) return false;
  std::uint32_t s = findSection(section);
  if (s == NameIndex::npos) s = addSection(section);
  Section& sec = sections_[s];
  const auto keyOf = [&](std::uint32_t k) { return view(sec.lines[k].key); };
  const std::uint32_t i = sec.keys.find(key, keyOf);
  if (i != NameIndex::npos) {
    storeValue(sec.lines[i], value);
    return true;
  }
  Line line;
  line.isEntry = true;
  line.rewritten = true;
  line.eol = defaultEol_;
  line.key = append(key);
  line.value = appendStorable(value);
  sec.lines.push_back(line);
  sec.keys.insert(key, static_cast<std::uint32_t>(sec.lines.size() - 1), keyOf);
  return true;
}

void Document::removeSection(std::string_view section) {
  if (findSection(section) == NameIndex::npos) return;
  auto first = sections_.begin() + 1;
  sections_.erase(std::remove_if(first, sections_.end(),
                                 [&](const Section& s) { return foldEqual(view(s.name), section); }),
                  sections_.end());
  indexSections();
}

void Document::closeSection() {
  if (sections_.size() < 2) return;
  Section& sec = sections_.back();
  auto lastEntry = std::find_if(sec.lines.rbegin(), sec.lines.rend(), [](const Line& l) { return l.isEntry; });
  const auto keep = static_cast<std::size_t>(sec.lines.rend() - lastEntry);
  sec.trailer.assign(sec.lines.begin() + static_cast<std::ptrdiff_t>(keep), sec.lines.end());
  sec.lines.resize(keep);
}

void Document::parseLine(Span text, Eol eol) {
  Line line;
  line.text = text;
  line.eol = eol;
  const std::string_view raw = view(text);
  const std::string_view content = trim(raw);
  if (!content.empty() && content.front() == '[') {
    const auto close = content.find(']');
    if (close != std::string_view::npos) {
      closeSection();
      const std::string_view name = trim(content.substr(1, close - 1));
      Section sec;
      sec.name = Span{static_cast<std::uint32_t>(name.data() - pool_.data()), static_cast<std::uint32_t>(name.size())};
      sec.header = line;
      sections_.push_back(std::move(sec));
      return;
    }
  }
  const bool inSection = sections_.size() > 1;
  const auto equals = content.find('=');
  const bool comment = !content.empty() && (content.front() == ';' || content.front() == '#');
  if (inSection && !comment && equals != std::string_view::npos) {
    const std::string_view key = trim(content.substr(0, equals));
    std::string_view value = trim(content.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (!key.empty()) {
      const auto offset = [&](std::string_view part) { return static_cast<std::uint32_t>(part.data() - pool_.data()); };
      line.isEntry = true;
      line.key = Span{offset(key), static_cast<std::uint32_t>(key.size())};
      line.value = Span{offset(value), static_cast<std::uint32_t>(value.size())};
      Section& sec = sections_.back();
      sec.lines.push_back(line);
      const auto keyOf = [&](std::uint32_t k) { return view(sec.lines[k].key); };
      const auto id = static_cast<std::uint32_t>(sec.lines.size() - 1);
      if (sec.keys.find(key, keyOf) == NameIndex::npos) sec.keys.insert(key, id, keyOf);
      return;
    }
  }
  sections_.back().lines.push_back(line);
}

void Document::parse(std::string text) {
  if (text.size() >= 0xFFFFFFFFu) throw std::bad_alloc();
  pool_ = std::move(text);
  sections_.clear();
  sections_.emplace_back();
  sectionIndex_.clear();
  std::size_t pos = 0;
  bom_ = pool_.compare(0, kBom.size(), kBom) == 0;
  if (bom_) pos = kBom.size();
  bool eolSeen = false;
  const char* base = pool_.data();
  const std::size_t size = pool_.size();
  while (pos < size) {
    std::size_t end = pos;
    while (end < size && base[end] != '\n' && base[end] != '\r') ++end;
    Eol eol = Eol::None;
    std::size_t next = end;
    if (end < size) {
      if (base[end] == '\r' && end + 1 < size && base[end + 1] == '\n') {
        eol = Eol::CrLf;
        next = end + 2;
      } else {
        eol = base[end] == '\r' ? Eol::Cr : Eol::Lf;
        next = end + 1;
      }
      if (!eolSeen) {
        defaultEol_ = eol;
        eolSeen = true;
      }
    }
    parseLine(Span{static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(end - pos)}, eol);
    pos = next;
  }
  closeSection();
  indexSections();
}

std::string Document::render() const {
  static constexpr std::string_view kEolText[] = {"", "\n", "\r\n", "\r"};
  std::string out;
  out.reserve(pool_.size() + pool_.size() / 8 + 64);
  if (bom_) out.append(kBom);
  bool pendingEol = false;  // the last line written had no line end yet
  bool lastBlank = true;
  const auto endLine = [&](Eol eol) {
    if (eol == Eol::None) {
      pendingEol = true;
    } else {
      out.append(kEolText[static_cast<int>(eol)]);
    }
  };
  const auto startLine = [&] {
    if (pendingEol) out.append(kEolText[static_cast<int>(defaultEol_)]);
    pendingEol = false;
  };
  const auto emitLine = [&](const Line& line) {
    startLine();
    if (line.isEntry && line.rewritten) {
      const std::string_view value = view(line.value);
      out.append(view(line.key));
      out.push_back('=');
      const bool quote = needsQuotes(value);
      if (quote) out.push_back('"');
      out.append(value);
      if (quote) out.push_back('"');
      lastBlank = false;
    } else {
      out.append(view(line.text));
      lastBlank = trim(view(line.text)).empty();
    }
    endLine(line.eol == Eol::None && line.rewritten ? defaultEol_ : line.eol);
  };
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    if (s > 0) {
      if (sec.isNew) {
        // A new section is set off from the text before it by a blank line.
        if (out.size() > (bom_ ? kBom.size() : 0) && !lastBlank) {
          startLine();
          endLine(defaultEol_);
        }
        startLine();
        out.push_back('[');
        out.append(view(sec.name));
        out.push_back(']');
        endLine(defaultEol_);
        lastBlank = false;
      } else {
        emitLine(sec.header);
      }
    }
    for (const Line& line : sec.lines) emitLine(line);
    for (const Line& line : sec.trailer) emitLine(line);
  }
  return out;
}

}  // namespace inistore
