#include "inistore/document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

// Checks that the document's cache of the section found last agrees with
// its index: in debug builds, and in the sanitizer build that the tests run.
#if !defined(NDEBUG) || defined(INICONF_CHECKS)
#define INICONF_DEBUG_CHECK(cond) \
  do {                            \
    if (!(cond)) std::abort();    \
  } while (false)
#else
#define INICONF_DEBUG_CHECK(cond) \
  do {                            \
  } while (false)
#endif

namespace inistore {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// An entry's value from the text after its '=': without blanks and outer
// double quotes.
std::string_view valueAfterEquals(std::string_view rest) {
  std::string_view value = trim(rest);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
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
  // The bytes that would end a key or a header, or break the line.
  static constexpr auto kBreaks = [] {
    std::array<bool, 256> breaks{};
    for (const unsigned char c : {'=', '[', ']', '\r', '\n', '\0'}) breaks[c] = true;
    return breaks;
  }();
  if (name.empty() || isBlank(name.front()) || isBlank(name.back())) return false;
  if (name.front() == ';' || name.front() == '#') return false;
  for (const char c : name) {
    if (kBreaks[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

void Document::checkRoom(std::size_t bytes) const {
  if (pool_.size() + bytes >= 0xFFFFFFFFu) throw std::bad_alloc();
}

void Document::reserveRoom(std::size_t bytes) {
  checkRoom(bytes);
  const std::size_t need = pool_.size() + bytes;
  if (need > pool_.capacity()) pool_.reserve(std::max(need, pool_.capacity() * 2));
}

Document::Span Document::placeText(std::string_view text) noexcept {
  const Span span{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(text.size())};
  pool_.append(text);  // within the room reserveRoom made
  return span;
}

Document::Span Document::append(std::string_view text) {
  checkRoom(text.size());
  // `text` may lie in the pool itself, which the string's own append allows for.
  const Span span{static_cast<std::uint32_t>(pool_.size()), static_cast<std::uint32_t>(text.size())};
  pool_.append(text);
  return span;
}

std::string_view Document::keyOfText(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && isBlank(text[begin])) ++begin;
  std::size_t end = text.find('=', begin);
  if (end == std::string_view::npos) end = text.size();
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

void Document::composeEntry(std::string_view key, std::string_view value) {
  // `key` may lie in the pool: the text is built aside before the pool changes.
  scratch_.clear();
  appendEntry(scratch_, key, value);
}

std::string_view Document::eolText(Eol eol) {
  static constexpr std::string_view kEolText[] = {"", "\n", "\r\n", "\r"};
  return kEolText[static_cast<int>(eol)];
}

std::string_view Document::lineEnd() const { return eolText(defaultEol_); }

std::size_t Document::entrySize(std::size_t keyLength, std::string_view value) {
  // CR, LF and NUL become blanks, which keeps the length but can call for
  // the quotes.
  const auto blankOnceStored = [](char c) { return isBlank(c) || c == '\r' || c == '\n' || c == '\0'; };
  const bool quoted = !value.empty() && (blankOnceStored(value.front()) || blankOnceStored(value.back()) ||
                                         (value.size() >= 2 && value.front() == '"' && value.back() == '"'));
  return keyLength + 1 + value.size() + (quoted ? 2 : 0);
}

void Document::appendEntry(std::string& text, std::string_view key, std::string_view value) {
  // CR, LF and NUL become blanks, so that the value stays on its line; a
  // value that would not read back as itself goes in double quotes.
  if (!holdsLineBreakOrNul(value.data(), value.size())) {
    const bool quoted = needsQuotes(value);
    text.append(key).append(quoted ? "=\"" : "=").append(value);
    if (quoted) text.push_back('"');
    return;
  }
  text.append(key).push_back('=');
  const std::size_t start = text.size();
  text.append(value);
  for (std::size_t i = start; i < text.size(); ++i) {
    char& c = text[i];
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  if (needsQuotes(std::string_view(text).substr(start))) {
    text.insert(start, 1, '"');
    text.push_back('"');
  }
}

std::optional<std::size_t> Document::entryLineAt(std::string_view text, std::string_view key, std::string_view value,
                                                 std::string_view eol) {
  if (holdsLineBreakOrNul(value.data(), value.size())) {
    // Rare: the value as stored differs from the value given.
    std::string line;
    appendEntry(line, key, value);
    line.append(eol);
    if (text.substr(0, line.size()) != line) return std::nullopt;
    return line.size();
  }
  // key=value or key="value", then the line end, compared piece by piece.
  const bool quoted = needsQuotes(value);
  const std::size_t size = key.size() + 1 + value.size() + (quoted ? 2 : 0) + eol.size();
  if (text.size() < size) return std::nullopt;
  const char* at = text.data();
  if (!sameBytes(at, key.data(), key.size())) return std::nullopt;
  at += key.size();
  if (*at++ != '=' || (quoted && *at++ != '"')) return std::nullopt;
  if (!sameBytes(at, value.data(), value.size())) return std::nullopt;
  at += value.size();
  if (quoted && *at++ != '"') return std::nullopt;
  if (!sameBytes(at, eol.data(), eol.size())) return std::nullopt;
  return size;
}

void Document::placeEntry(Line& line, bool inPlace) noexcept {
  const std::string& text = scratch_;
  // A text that fits takes the old one's bytes, so that rewriting a counter
  // again and again does not grow the pool; not where the old text must
  // stay for an undo.
  if (inPlace && line.isEntry && text.size() <= line.text.len) {
    std::memcpy(pool_.data() + line.text.pos, text.data(), text.size());
    garbage_ += line.text.len - text.size();
    line.text.len = static_cast<std::uint32_t>(text.size());
  } else {
    garbage_ += line.text.len;
    line.text = placeText(text);
  }
  line.isEntry = true;
}

std::optional<std::uint32_t> Document::findSection(std::string_view name) const {
  if (lastSection_ != 0 && lastSection_ < sections_.size() && foldEqual(view(sections_[lastSection_].name), name)) {
    // The section found last must be the one the index gives: a change that
    // moves sections and forgets to reset it would give a duplicate's.
    INICONF_DEBUG_CHECK(sectionIndex_.find(name, [this](std::uint32_t id) { return view(sections_[id].name); }) ==
                        lastSection_);
    return lastSection_;
  }
  const std::uint32_t s = sectionIndex_.find(name, [this](std::uint32_t id) { return view(sections_[id].name); });
  if (s == NameIndex::npos) return std::nullopt;
  lastSection_ = s;
  return s;
}

std::optional<std::uint32_t> Document::findKey(const Section& sec, std::string_view key, std::uint32_t hash) const {
  const std::uint32_t i = sec.keys.findHashed(key, hash, [&](std::uint32_t k) { return keyOf(sec.lines[k]); });
  if (i == NameIndex::npos) return std::nullopt;
  return i;
}

std::uint32_t Document::addSection(std::string_view name) {
  Section section;
  section.name = append(name);
  section.isNew = true;
  section.indexed = true;  // empty, and kept up to date by every write
  section.header.eol = defaultEol_;
  if (tx_.open) section.madeIn = tx_.serial;
  sections_.push_back(std::move(section));
  const auto id = static_cast<std::uint32_t>(sections_.size() - 1);
  try {
    sectionIndex_.insertIfAbsent(name, id, [this](std::uint32_t s) { return view(sections_[s].name); });
  } catch (...) {
    sections_.pop_back();
    throw;
  }
  if (tx_.open) note(Undo{Undo::Kind::SectionAdded, id, 0, {}});
  return id;
}

bool Document::addSectionText(std::string_view section, std::string body) {
  if (!isValidName(section) || findSection(section)) return false;
  reserveUndo(1);
  const std::uint32_t s = addSection(section);
  // Nothing below can fail.
  Section& sec = sections_[s];
  sec.blocked = true;
  sec.indexed = false;
  sec.block = std::move(body);
  return true;
}

bool Document::onlyTrailerAfter(std::string_view block, std::size_t size) {
  bool onlyTrailer = true;
  forEachBlockLine(block.substr(size), [&](std::string_view line) {
    onlyTrailer = !entryOfText(line);
    return onlyTrailer;
  });
  return onlyTrailer;
}

std::optional<std::string_view> Document::blockText(std::string_view section) const {
  const std::optional<std::uint32_t> s = findSection(section);
  if (!s || !sections_[*s].blocked) return std::nullopt;
  return blockOf(sections_[*s]);
}

SectionBody Document::bodyFor(std::string_view section) const { return SectionBody(lineEnd(), blockText(section)); }

bool SectionBody::matchEntry(std::string_view key, std::string_view value) {
  const std::optional<std::size_t> size = Document::entryLineAt(block_.substr(matched_), key, value, eol_);
  if (!size) {
    comparing_ = false;
    return false;
  }
  matched_ += *size;
  return true;
}

void SectionBody::own(std::size_t room) {
  text_.reserve(std::max(room, matched_));
  text_.append(block_.substr(0, matched_));
  owned_ = true;
}

void SectionBody::appendEntry(std::string_view key, std::string_view value) {
  Document::appendEntry(text_, key, value);
  text_.append(eol_);
}

bool Document::updateSection(std::string_view section, SectionBody&& body) {
  if (!body.owned_) {
    // Every entry was the block's: the section holds the body already
    // unless entries follow what was matched. The block is found again:
    // other sections may have changed since the body was begun (this one
    // has not), and with them where its text lies.
    const std::optional<std::string_view> text = blockText(section);
    body.block_ = text.value_or(std::string_view());
    if (text && body.matched_ <= text->size() && onlyTrailerAfter(*text, body.matched_)) {
      removeSection(section, true);
      return true;
    }
    body.own(0);
  }
  return updateSectionText(section, std::move(body.text_));
}

bool Document::updateSectionText(std::string_view section, std::string body) {
  if (!findSection(section)) return addSectionText(section, std::move(body));
  // The other copies of the name go; the live one stays where it is.
  removeSection(section, true);
  const std::uint32_t s = *findSection(section);
  const Section& old = sections_[s];
  // The merge is made aside and swapped in at the end: until then nothing
  // that the document shows has changed.
  Section copy;  // the old lines, split from the block if it is one
  const Section* from = &old;
  if (old.blocked) {
    copy.blocked = true;
    copy.blockInPool = old.blockInPool;
    copy.blockSpan = old.blockSpan;
    copy.block = old.block;
    splitBlock(copy);
    from = &copy;
  }
  ensureIndexed(*from);
  struct NewEntry {
    std::string_view key;
    std::string_view value;
    std::string_view text;
  };
  std::vector<NewEntry> entries;
  forEachBlockLine(body, [&](std::string_view text) {
    if (const std::optional<Entry> entry = entryOfText(text)) entries.push_back({entry->key, entry->value, text});
    return true;
  });
  const std::size_t count = from->lines.size();
  std::vector<std::uint8_t> used(count, 0);
  std::vector<std::optional<std::string>> rewritten(count);
  std::vector<const NewEntry*> added;
  NameIndex inBody;  // the body's keys, the first of each
  const auto bodyKeyAt = [&](std::uint32_t k) { return entries[k].key; };
  for (std::uint32_t e = 0; e < entries.size(); ++e) {
    if (inBody.insertIfAbsent(entries[e].key, e, bodyKeyAt) != NameIndex::npos) continue;
    const std::optional<std::uint32_t> i = findKey(*from, entries[e].key);
    if (!i) {
      added.push_back(&entries[e]);
      continue;
    }
    used[*i] = 1;
    if (splitEntry(view(from->lines[*i].text)).value != entries[e].value) {
      // The key keeps the spelling the file gives it.
      std::string text;
      appendEntry(text, keyOf(from->lines[*i]), entries[e].value);
      rewritten[*i] = std::move(text);
    }
  }
  Section merged;
  merged.name = old.name;
  merged.header = old.header;
  merged.isNew = old.isNew;
  merged.madeIn = old.madeIn;
  merged.trailer = from->trailer;
  merged.lines.reserve(count + added.size());
  std::size_t dropped = 0;  // pool bytes no line refers to afterwards
  std::size_t room = 0;
  for (const auto& text : rewritten) room += text ? text->size() : 0;
  for (const NewEntry* e : added) room += e->text.size();
  reserveRoom(room);
  for (std::uint32_t i = 0; i < count; ++i) {
    Line line = from->lines[i];
    // Entries of keys the body does not hold go, duplicates and all; the
    // duplicates of a key it holds stay behind the live one, as they were.
    if (line.isEntry && !used[i] && inBody.find(keyOf(line), bodyKeyAt) == NameIndex::npos) {
      dropped += line.text.len;
      continue;
    }
    if (rewritten[i]) {
      dropped += line.text.len;
      line.text = placeText(*rewritten[i]);
    }
    merged.lines.push_back(line);
  }
  // New keys join after the last entry, before the lines that follow it.
  const auto lastEntry =
      std::find_if(merged.lines.rbegin(), merged.lines.rend(), [](const Line& l) { return l.isEntry; });
  const auto at = static_cast<std::ptrdiff_t>(merged.lines.rend() - lastEntry);
  std::vector<Line> newLines;
  newLines.reserve(added.size());
  for (const NewEntry* e : added) {
    Line line;
    line.text = placeText(e->text);
    line.eol = defaultEol_;
    line.isEntry = true;
    newLines.push_back(line);
  }
  merged.lines.insert(merged.lines.begin() + at, newLines.begin(), newLines.end());
  // Swapped in, with its undo where a rollback needs one.
  if (tx_.open && undoable(old)) {
    reserveUndo(1);
    tx_.removed.reserve(tx_.removed.size() + 1);
    tx_.removed.push_back(RemovedSection{s, std::move(merged)});
    std::swap(sections_[s], tx_.removed.back().section);
    note(Undo{Undo::Kind::SectionReplaced, s, static_cast<std::uint32_t>(tx_.removed.size() - 1), {}});
  } else {
    sections_[s] = std::move(merged);
  }
  garbage_ += dropped;
  return true;
}

void Document::indexSections() {
  const auto nameOf = [this](std::uint32_t s) { return view(sections_[s].name); };
  sectionIndex_.refill(1, static_cast<std::uint32_t>(sections_.size()), nameOf);
}

std::optional<Document::Entry> Document::entryOfText(std::string_view text) {
  // Read for every line of a section that is decoded whole, so the blanks
  // are skipped by position rather than by trimming views again and again.
  const char* const p = text.data();
  std::size_t begin = 0;
  const std::size_t end = text.size();
  while (begin < end && isBlank(p[begin])) ++begin;
  if (begin == end || p[begin] == ';' || p[begin] == '#') return std::nullopt;
  // Keys are short: a loop finds the '=' sooner than a library search.
  std::size_t equals = begin;
  while (equals < end && p[equals] != '=') ++equals;
  if (equals == end) return std::nullopt;
  std::size_t keyEnd = equals;
  while (keyEnd > begin && isBlank(p[keyEnd - 1])) --keyEnd;
  if (keyEnd == begin) return std::nullopt;
  Entry entry;
  entry.key = std::string_view(p + begin, keyEnd - begin);
  entry.value = valueAfterEquals(std::string_view(p + equals + 1, end - equals - 1));
  return entry;
}

std::optional<std::string_view> Document::findInBlock(std::string_view block, std::string_view key) {
  std::optional<std::string_view> found;
  forEachBlockLine(block, [&](std::string_view text) {
    const std::optional<Entry> entry = entryOfText(text);
    if (!entry || !foldEqual(entry->key, key)) return true;
    found = entry->value;
    return false;
  });
  return found;
}

void Document::ensureIndexed(const Section& section) const {
  if (section.indexed) return;
  // The index and the live flags are a cache of the lines: making them
  // changes nothing that the document holds.
  Section& sec = const_cast<Section&>(section);
  std::uint32_t entries = 0;
  for (const Line& line : sec.lines) entries += line.isEntry ? 1 : 0;
  NameIndex keys;
  keys.reserveEmpty(entries, static_cast<std::uint32_t>(sec.lines.size()));
  const auto keyAt = [&](std::uint32_t k) { return keyOf(sec.lines[k]); };
  for (std::uint32_t i = 0; i < sec.lines.size(); ++i) {
    if (sec.lines[i].isEntry) keys.insertIfAbsent(keyOf(sec.lines[i]), i, keyAt);
  }
  // Nothing below can fail.
  for (std::uint32_t i = 0; i < sec.lines.size(); ++i) {
    Line& line = sec.lines[i];
    line.live = line.isEntry && keys.find(keyOf(line), keyAt) == i;
  }
  sec.keys = std::move(keys);
  sec.indexed = true;
}

void Document::splitBlock(Section& sec) {
  if (!sec.blocked) return;
  const std::string_view block = blockOf(sec);
  std::uint32_t count = 0;
  forEachBlockLine(block, [&](std::string_view) {
    ++count;
    return true;
  });
  std::vector<Line> lines;
  lines.reserve(count);
  // A text of its own moves to the pool, where lines refer to their text.
  std::size_t base = sec.blockSpan.pos;
  if (!sec.blockInPool) {
    reserveRoom(block.size());
    base = pool_.size();
    pool_.append(sec.block);  // within the room made
  }
  // Nothing below can fail.
  const std::size_t size = block.size();
  const char* text = pool_.data() + base;
  for (std::size_t pos = 0; pos < size;) {
    const LineBreak at = nextLine(text, pos, size);
    Line line;
    line.text = Span{static_cast<std::uint32_t>(base + pos), static_cast<std::uint32_t>(at.end - pos)};
    line.isEntry = entryOfText(std::string_view(text + pos, at.end - pos)).has_value();
    line.eol = at.eol;
    lines.push_back(line);
    pos = at.next;
  }
  if (!sec.blockInPool && tx_.open) tx_.splitBytes += size;
  // The blank and comment lines after the last entry close the section.
  auto lastEntry = std::find_if(lines.rbegin(), lines.rend(), [](const Line& l) { return l.isEntry; });
  const auto keep = static_cast<std::size_t>(lines.rend() - lastEntry);
  std::vector<Line> trailer(lines.begin() + static_cast<std::ptrdiff_t>(keep), lines.end());
  lines.resize(keep);
  sec.lines.swap(lines);
  sec.trailer.swap(trailer);
  sec.blocked = false;
  sec.blockInPool = false;
  sec.indexed = false;
  std::string().swap(sec.block);
}

std::optional<std::uint32_t> Document::findUnsigned(std::string_view section, std::string_view key) const {
  const std::optional<std::string_view> text = find(section, key);
  std::uint32_t value = 0;
  if (!text || !parseUnsigned(*text, value)) return std::nullopt;
  return value;
}

bool Document::writeUnsigned(std::string_view section, std::string_view key, std::uint32_t value) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return write(section, key, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

std::optional<std::string_view> Document::find(std::string_view section, std::string_view key) const {
  const std::optional<std::uint32_t> s = findSection(section);
  if (!s) return std::nullopt;
  const Section& sec = sections_[*s];
  if (sec.blocked) return findInBlock(blockOf(sec), key);
  ensureIndexed(sec);
  const std::optional<std::uint32_t> i = findKey(sec, key);
  if (!i) return std::nullopt;
  return splitEntry(view(sec.lines[*i].text)).value;
}

std::size_t Document::bytesOf(const Section& sec) const {
  std::size_t bytes = sec.isNew ? sec.name.len : sec.header.text.len;
  if (sec.blocked) return bytes + (sec.blockInPool ? sec.blockSpan.len : 0);
  for (const Line& l : sec.lines) bytes += l.text.len;
  for (const Line& l : sec.trailer) bytes += l.text.len;
  return bytes;
}

// Copies what the lines still refer to into a new pool, so that the text
// of removed sections (a full replacement removes most of the file) does
// not stay in memory beside the text that replaces it.
void Document::compact() {
  std::string fresh;
  // Room for what is kept and as much again as was dropped: what replaces
  // removed text is usually about as long, and the pool then grows in place.
  fresh.reserve(pool_.size() + 64);
  const auto copy = [&](Span s) {
    const Span moved{static_cast<std::uint32_t>(fresh.size()), s.len};
    fresh.append(pool_, s.pos, s.len);
    return moved;
  };
  const auto moveLine = [&](Line& line) { line.text = copy(line.text); };
  for (Section& sec : sections_) {
    if (sec.isNew) {
      sec.name = copy(sec.name);
    } else {
      // The name lies inside the header's text and moves with it.
      const Span old = sec.header.text;
      moveLine(sec.header);
      sec.name = Span{sec.header.text.pos + (sec.name.pos - old.pos), sec.name.len};
    }
    for (Line& line : sec.lines) moveLine(line);
    for (Line& line : sec.trailer) moveLine(line);
    if (sec.blockInPool) sec.blockSpan = copy(sec.blockSpan);
  }
  pool_.swap(fresh);
  garbage_ = 0;
}

void Document::compactIfDue() {
  if (garbage_ > (1u << 16) && garbage_ * 2 > pool_.size()) compact();
}

void Document::reserveUndo(std::size_t entries) {
  if (tx_.log.capacity() - tx_.log.size() < entries)
    tx_.log.reserve(std::max<std::size_t>(16, tx_.log.size() * 2 + entries));
}

void Document::begin() {
  // The compaction that a write may start moves every line's text, so it
  // happens here, before anything is noted.
  compactIfDue();
  reserveUndo(2);
  tx_.open = true;
  ++tx_.serial;
  if (tx_.serial == 0) tx_.serial = 1;
  tx_.poolSize = pool_.size();
  tx_.garbage = garbage_;
  tx_.splitBytes = 0;
}

void Document::commit() noexcept {
  tx_.open = false;
  tx_.log.clear();
  tx_.removed.clear();
  try {
    compactIfDue();
  } catch (...) {
    // No room for the compacted copy: the text stays where it is.
  }
}

void Document::rollback() noexcept {
  if (!tx_.open) return;
  bool sectionsChanged = false;
  for (auto undo = tx_.log.rbegin(); undo != tx_.log.rend(); ++undo) {
    switch (undo->kind) {
      case Undo::Kind::LineChanged:
        sections_[undo->section].lines[undo->line] = undo->old;
        break;
      case Undo::Kind::LineAdded: {
        Section& sec = sections_[undo->section];
        sec.keys.eraseLatest(keyOf(sec.lines[undo->line]), [&](std::uint32_t k) { return keyOf(sec.lines[k]); });
        sec.lines.pop_back();
        break;
      }
      case Undo::Kind::SectionAdded:
        sections_.pop_back();
        sectionsChanged = true;
        break;
      case Undo::Kind::SectionReplaced: {
        // The section as it was, in its place again.
        std::swap(sections_[undo->section], tx_.removed[undo->line].section);
        tx_.removed.resize(undo->line);
        break;
      }
      case Undo::Kind::SectionsRemoved: {
        // Back to their old places, lowest first; the array had room for
        // them before, and keeps it.
        const std::size_t from = tx_.removed.size() - undo->line;
        for (std::size_t r = from; r < tx_.removed.size(); ++r) {
          RemovedSection& removed = tx_.removed[r];
          sections_.insert(sections_.begin() + removed.at, std::move(removed.section));
        }
        tx_.removed.resize(from);
        sectionsChanged = true;
        break;
      }
    }
  }
  if (sectionsChanged) {
    sectionIndex_.refillInPlace(1, static_cast<std::uint32_t>(sections_.size()),
                                [this](std::uint32_t s) { return view(sections_[s].name); });
  }
  // The pool keeps what the transaction appended, but for the text of
  // blocks it split, which their lines now hold, as garbage.
  garbage_ = tx_.garbage + (pool_.size() - tx_.poolSize) - tx_.splitBytes;
  lastSection_ = 0;
  tx_.open = false;
  tx_.log.clear();
  tx_.removed.clear();
}

bool Document::write(std::string_view section, std::string_view key, std::string_view value) {
  if (tx_.open) {
    reserveUndo(2);
  } else {
    compactIfDue();
  }
  // Names are checked where they would make a new header or a new line;
  // an existing one is in the file already.
  std::optional<std::uint32_t> s = findSection(section);
  if (!s) {
    if (!isValidName(section) || !isValidName(key)) return false;
    s = addSection(section);
  }
  Section& sec = sections_[*s];
  splitBlock(sec);
  ensureIndexed(sec);
  const bool undoable = this->undoable(sec);
  const std::uint32_t hash = FoldedNames::hash(key);
  if (const std::optional<std::uint32_t> i = findKey(sec, key, hash)) {
    // The key keeps the spelling the file gives it.
    Line& line = sec.lines[*i];
    composeEntry(keyOf(line), value);
    reserveRoom(scratch_.size());
    const Line old = line;
    placeEntry(line, !undoable);
    if (undoable) note(Undo{Undo::Kind::LineChanged, *s, *i, old});
    return true;
  }
  if (!isValidName(key)) return false;
  // All that can fail comes before the key is indexed, so that the index
  // never names a line that is not there. Room for a new line is made only
  // here, so that a section split with room for exactly its lines keeps it
  // while only its existing keys are written.
  composeEntry(key, value);
  reserveRoom(scratch_.size());
  if (sec.lines.size() == sec.lines.capacity()) sec.lines.reserve(sec.lines.empty() ? 8 : sec.lines.size() * 2);
  const auto id = static_cast<std::uint32_t>(sec.lines.size());
  sec.keys.insertHashedIfAbsent(key, hash, id, [&](std::uint32_t k) { return keyOf(sec.lines[k]); });
  Line line;
  line.live = true;
  line.eol = defaultEol_;
  placeEntry(line, true);
  sec.lines.push_back(line);
  if (undoable) note(Undo{Undo::Kind::LineAdded, *s, id, {}});
  return true;
}

void Document::removeSection(std::string_view section, bool keepLive) {
  const std::optional<std::uint32_t> live = findSection(section);
  if (!live) return;
  const Section* const liveSection = &sections_[*live];
  const auto named = [&](const Section& s) {
    return foldEqual(view(s.name), section) && !(keepLive && &s == liveSection);
  };
  const auto first = sections_.begin() + 1;
  const auto count = static_cast<std::size_t>(std::count_if(first, sections_.end(), named));
  if (count == 0) return;  // with `keepLive`, no other copy
  if (tx_.open) {
    reserveUndo(1);
    // The sections go to the undo log whole, so that a rollback can put
    // them back; room for them is made before anything moves.
    tx_.removed.reserve(tx_.removed.size() + count);
    std::size_t kept = 1;
    for (std::size_t s = 1; s < sections_.size(); ++s) {
      if (named(sections_[s])) {
        garbage_ += bytesOf(sections_[s]);
        tx_.removed.push_back(RemovedSection{static_cast<std::uint32_t>(s), std::move(sections_[s])});
      } else {
        if (kept != s) sections_[kept] = std::move(sections_[s]);
        ++kept;
      }
    }
    sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(kept), sections_.end());
    note(Undo{Undo::Kind::SectionsRemoved, 0, static_cast<std::uint32_t>(count), {}});
  } else {
    for (auto it = first; it != sections_.end(); ++it) {
      if (named(*it)) garbage_ += bytesOf(*it);
    }
    sections_.erase(std::remove_if(first, sections_.end(), named), sections_.end());
  }
  lastSection_ = 0;
  // Fewer sections than before: the index is filled again in its own table.
  indexSections();
}

// A line, without its outer blanks, that starts a section: "[name]".
bool Document::isHeaderText(std::string_view content) {
  return !content.empty() && content.front() == '[' && content.find(']') != std::string_view::npos;
}

void Document::parse(std::string text) {
  if (text.size() >= 0xFFFFFFFFu) throw std::bad_alloc();
  pool_ = std::move(text);
  garbage_ = 0;
  sections_.clear();
  sections_.emplace_back();
  sectionIndex_.clear();
  lastSection_ = 0;
  std::size_t pos = 0;
  bom_ = pool_.compare(0, kBom.size(), kBom) == 0;
  if (bom_) pos = kBom.size();
  // Only the headers are found: each section's body stays its text in the
  // pool, split into lines only when something looks inside by key.
  const char* base = pool_.data();
  const std::size_t size = pool_.size();
  const LineBreak firstLine = nextLine(base, pos, size);
  if (firstLine.eol != Eol::None) defaultEol_ = firstLine.eol;
  std::size_t bodyStart = pos;
  const auto closeBody = [&](std::size_t end) {
    Section& sec = sections_.back();
    sec.blocked = true;
    sec.blockInPool = true;
    sec.blockSpan = Span{static_cast<std::uint32_t>(bodyStart), static_cast<std::uint32_t>(end - bodyStart)};
  };
  // A header is a line whose first character but blanks is '[', and '[' is
  // rare elsewhere: the text is searched for it rather than read line by
  // line.
  const std::size_t textStart = pos;
  while (pos < size) {
    const void* found = std::memchr(base + pos, '[', size - pos);
    if (found == nullptr) break;
    const auto bracket = static_cast<std::size_t>(static_cast<const char*>(found) - base);
    std::size_t start = bracket;
    while (start > textStart && isBlank(base[start - 1])) --start;
    if (start > textStart && base[start - 1] != '\n' && base[start - 1] != '\r') {
      pos = bracket + 1;  // inside a line
      continue;
    }
    const LineBreak line = nextLine(base, start, size);
    const std::string_view content = trim(std::string_view(base + start, line.end - start));
    if (isHeaderText(content)) {
      closeBody(start);
      const std::string_view name = trim(content.substr(1, content.find(']') - 1));
      Section sec;
      sec.name = Span{static_cast<std::uint32_t>(name.data() - base), static_cast<std::uint32_t>(name.size())};
      sec.header.text = Span{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(line.end - start)};
      sec.header.eol = line.eol;
      sections_.push_back(std::move(sec));
      bodyStart = line.next;
    }
    pos = line.next;
  }
  closeBody(size);
  indexSections();
}

namespace {

// Whether the last line of a block is blank, as a new section after it
// needs to know.
bool lastLineIsBlank(std::string_view block) {
  std::size_t end = block.size();
  if (end >= 2 && block[end - 2] == '\r' && block[end - 1] == '\n') {
    end -= 2;
  } else if (end >= 1 && (block[end - 1] == '\n' || block[end - 1] == '\r')) {
    end -= 1;
  }
  std::size_t start = end;
  while (start > 0 && block[start - 1] != '\n' && block[start - 1] != '\r') --start;
  return trim(block.substr(start, end - start)).empty();
}

// Collects small pieces and hands them on in pieces of about `chunk` bytes.
class ChunkedOutput {
 public:
  ChunkedOutput(const Document::Sink& sink, std::size_t chunk) : sink_(sink), chunk_(chunk) {
    buffer_.reserve(chunk_ + 4096);
  }
  void append(std::string_view text) {
    if (text.size() >= chunk_) {
      // A large piece (a block) goes out as it is, without a copy.
      flush();
      if (ok_) ok_ = sink_(text);
      return;
    }
    buffer_.append(text);
    if (buffer_.size() >= chunk_) flush();
  }
  void push(char c) { buffer_.push_back(c); }
  bool finish() {
    flush();
    return ok_;
  }

 private:
  void flush() {
    if (ok_ && !buffer_.empty()) ok_ = sink_(buffer_);
    buffer_.clear();
  }
  const Document::Sink& sink_;
  std::size_t chunk_;
  std::string buffer_;
  bool ok_ = true;
};

}  // namespace

std::string Document::render() const {
  std::string text;
  text.reserve(pool_.size() + 64);
  renderTo([&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

bool Document::renderTo(const Sink& sink) const {
  // Pieces of a sixteenth of the text, from 16 KB to 256 KB: few writes
  // for a large file, and a small buffer beside a small one.
  ChunkedOutput out(sink, std::clamp<std::size_t>(pool_.size() / 16, 16 * 1024, 256 * 1024));
  if (bom_) out.append(kBom);
  bool pendingEol = false;  // the last line written had no line end yet
  bool lastBlank = true;
  const auto endLine = [&](Eol eol) {
    if (eol == Eol::None) {
      pendingEol = true;
    } else {
      out.append(eolText(eol));
    }
  };
  const auto startLine = [&] {
    if (pendingEol) out.append(eolText(defaultEol_));
    pendingEol = false;
  };
  const auto emitLine = [&](const Line& line) {
    startLine();
    out.append(view(line.text));
    lastBlank = !line.isEntry && trim(view(line.text)).empty();
    endLine(line.eol);
  };
  bool written = false;  // any line so far
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    if (s > 0) {
      if (sec.isNew) {
        // A new section is set off from the text before it by a blank line.
        if (written && !lastBlank) {
          startLine();
          endLine(defaultEol_);
        }
        startLine();
        out.push('[');
        out.append(view(sec.name));
        out.push(']');
        endLine(defaultEol_);
        lastBlank = false;
      } else {
        emitLine(sec.header);
      }
      written = true;
    }
    const std::string_view block = sec.blocked ? blockOf(sec) : std::string_view();
    if (!block.empty()) {
      // A block is whole lines, each with its line end, but for the last
      // line of a file that had none.
      startLine();
      out.append(block);
      pendingEol = block.back() != '\n' && block.back() != '\r';
      lastBlank = lastLineIsBlank(block);
      written = true;
    }
    for (const Line& line : sec.lines) emitLine(line);
    for (const Line& line : sec.trailer) emitLine(line);
    written = written || !sec.lines.empty() || !sec.trailer.empty();
  }
  return out.finish();
}

}  // namespace inistore
