// SPDX-License-Identifier: MIT
#include "inistore/document.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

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

Document::Document() {
  sections_.emplace_back();
#if defined(_WIN32)
  defaultEol_ = Eol::CrLf;
#endif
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

void Document::composeEntry(std::string_view key, std::string_view value) {
  // `key` may lie in the pool: the text is built aside before the pool changes.
  scratch_.clear();
  appendEntry(scratch_, key, value);
}

void Document::placeEntry(Line& line, bool inPlace) noexcept {
  const std::string& text = scratch_;
  // A text that fits takes the old one's bytes, so that rewriting a counter
  // again and again does not grow the pool; not where the old text must
  // stay for an undo.
  if (inPlace && line.isEntry && text.size() <= line.text.len) {
    if (line.text.pos < parsedSize_) keepParsedPrint();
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
    // The section found last must be the one a lookup gives: a change that
    // moves sections and forgets to reset it would give a duplicate's.
    INICONF_DEBUG_CHECK(lookUpSection(name) == lastSection_);
    return lastSection_;
  }
  const std::uint32_t s = lookUpSection(name);
  if (s == NameIndex::npos) return std::nullopt;
  lastSection_ = s;
  return s;
}

std::uint32_t Document::lookUpSection(std::string_view name) const {
  if (sectionIndex_.built()) {
    return sectionIndex_.find(name, [this](std::uint32_t id) { return view(sections_[id].name); });
  }
  for (std::size_t s = 1; s < sections_.size(); ++s) {
    if (foldEqual(view(sections_[s].name), name)) return static_cast<std::uint32_t>(s);
  }
  return NameIndex::npos;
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
    if (sectionIndex_.built()) {
      sectionIndex_.insertIfAbsent(name, id, [this](std::uint32_t s) { return view(sections_[s].name); });
    } else {
      indexSections();  // builds it once there are more than a few
    }
  } catch (...) {
    sections_.pop_back();
    throw;
  }
  if (tx_.open) note(Undo{Undo::Kind::SectionAdded, id, 0, {}});
  return id;
}

void Document::indexSections() {
  if (!sectionIndex_.built() && sections_.size() <= kReadSections) return;
  const auto nameOf = [this](std::uint32_t s) { return view(sections_[s].name); };
  sectionIndex_.refill(1, static_cast<std::uint32_t>(sections_.size()), nameOf);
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

std::optional<std::uint32_t> Document::findUnsigned(std::string_view section, std::string_view key) const {
  const std::optional<std::string_view> text = find(section, key);
  std::uint32_t value = 0;
  if (!text || !parseUnsigned(*text, value)) return std::nullopt;
  return value;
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
    Line& line = sec.lines[*i];
    // A value that does not change keeps its line byte for byte: its
    // spacing, quotes and the key's spelling are the file's.
    if (!holdsLineBreakOrNul(value.data(), value.size()) && splitEntry(view(line.text)).value == value) return true;
    // A key that begins with '[' reads as a key only while its line holds
    // no ']' (a hand-made line such as "[x = 1"): a value that brings one
    // would turn the line into a section header, so it is refused.
    const std::string_view spelled = keyOf(line);
    if (!spelled.empty() && spelled.front() == '[' && value.find(']') != std::string_view::npos) return false;
    // The key keeps the spelling the file gives it.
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

bool Document::writeUnsigned(std::string_view section, std::string_view key, std::uint32_t value) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return write(section, key, std::string_view(digits, static_cast<std::size_t>(end - digits)));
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

std::size_t Document::entriesAtMost(std::string_view name) const {
  const std::optional<std::uint32_t> s = findSection(name);
  if (!s) return 0;
  const Section& sec = sections_[*s];
  // An entry's line holds a key and '=' at least.
  if (sec.blocked) return blockOf(sec).size() / 2 + 1;
  return sec.lines.size();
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
  keepParsedPrint();
  pool_.swap(fresh);
  parsedSize_ = 0;
  garbage_ = 0;
}

void Document::keepParsedPrint() noexcept {
  if (!parsedIntact_) return;
  parsedPrint_ = contentPrint(std::string_view(pool_).substr(0, parsedSize_));
  parsedIntact_ = false;
}

void Document::replaceText(std::string text) {
  keepParsedPrint();
  const ContentPrint loaded = parsedPrint_;
  parse(std::move(text));
  parsedPrint_ = loaded;
  parsedIntact_ = false;
  parsedSize_ = 0;
}

Document::Parsed Document::parsed() const {
  if (!parsedIntact_) return Parsed{std::nullopt, parsedPrint_};
  return Parsed{std::string_view(pool_).substr(0, parsedSize_), ContentPrint{}};
}

void Document::compactIfDue() {
  if (garbage_ > (1u << 16) && garbage_ * 2 > pool_.size()) compact();
}

}  // namespace inistore
