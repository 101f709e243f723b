// SPDX-License-Identifier: MIT
// Sections kept as one block of text: made whole, read without being split,
// split into lines when a write looks inside, and written whole from a
// SectionBody.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inistore/document.h"

namespace inistore {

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

std::optional<std::string_view> Document::blockText(std::string_view section) const {
  const std::optional<std::uint32_t> s = findSection(section);
  if (!s || !sections_[*s].blocked) return std::nullopt;
  return blockOf(sections_[*s]);
}

bool Document::onlyTrailerAfter(std::string_view block, std::size_t size) {
  bool onlyTrailer = true;
  forEachBlockLine(block.substr(size), [&](std::string_view line) {
    onlyTrailer = !entryOfText(line);
    return onlyTrailer;
  });
  return onlyTrailer;
}

SectionBody Document::bodyFor(std::string_view section) const { return SectionBody(lineEnd(), blockText(section)); }

bool SectionBody::matchEntry(std::string_view key, std::string_view value) {
  const std::size_t size = Document::entryLineAt(block_.substr(matched_), key, value, eol_);
  if (size == 0) {
    comparing_ = false;
    return false;
  }
  matched_ += size;
  return true;
}

// Room that a body keeps beyond its entries for the blank and comment lines
// that close the section it replaces (see Document::replaceInOrder).
constexpr std::size_t kClosingRoom = 64;

void SectionBody::own(std::size_t room) {
  text_.reserve(std::max(room, matched_) + kClosingRoom);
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

namespace {

// A hash that names equal but for the case of ASCII letters share: every
// byte is taken with its 0x20 bit set. Coarser than folding, so equal names
// never differ in it; it only tells which names need a closer look.
std::uint64_t caseBlindHash(std::string_view name) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ name.size();
  const auto mix = [&h](std::uint64_t word) {
    h = (h ^ (word | 0x2020202020202020ull)) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  };
  std::size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) mix(detail::load64(name.data() + at));
  std::uint64_t tail = 0;
  for (std::size_t i = at; i < name.size(); ++i) tail = (tail << 8) | static_cast<unsigned char>(name[i]);
  mix(tail);
  return h;
}

}  // namespace

bool Document::replaceInOrder(std::uint32_t s, std::string& body) {
  const Section& old = sections_[s];
  if (!old.blocked) return false;
  // The merge keeps the block's lines of the body's keys, each as it is
  // when its value stays and rewritten as "key=value" when it changes;
  // drops the entries of other keys; adds the body's new keys after the
  // last entry; and keeps the comment and blank lines. Where the block's
  // entries are the body's keys in its order, spelled alike, with the
  // body's line end, and each either the body's line or another value, the
  // body is that merge for the entries: the body has each key once, so the
  // block's entry in a key's place is the first of that key, and a value
  // rewritten with that spelling is the body's line. The lines after the
  // last entry follow it as they are. Anything else goes the long way.
  const std::string_view from = blockOf(old);
  const char* const o = from.data();
  const char* const b = body.data();
  const std::size_t oSize = from.size();
  const std::size_t bSize = body.size();
  std::size_t op = 0;
  std::size_t bp = 0;
  // The body's line at bp, which must be an entry whose key starts the
  // line and meets the '=' (as appendEntry writes it).
  const auto bodyEntry = [&](const LineBreak& line) -> std::optional<Entry> {
    const std::string_view text(b + bp, line.end - bp);
    std::optional<Entry> entry = entryOfText(text);
    if (!entry || entry->key.data() != text.data() || text.size() <= entry->key.size() ||
        text[entry->key.size()] != '=') {
      return std::nullopt;
    }
    return entry;
  };
  // The block's entries that go, by their quick hash.
  std::vector<std::pair<std::uint64_t, std::string_view>> dropped;
  // The last of them that the body's lines were compared with.
  struct Last {
    std::string_view key;
    std::string_view text;
    Eol eol = Eol::None;
    std::size_t next = 0;       // where the block's line after it starts
    std::size_t bodyPlace = 0;  // the body's line it was compared with
  };
  std::optional<Last> last;
  // Side by side while the block holds entries.
  while (op < oSize && bp < bSize) {
    const LineBreak bl = nextLine(b, bp, bSize);
    const std::optional<Entry> be = bodyEntry(bl);
    if (!be) return false;
    const LineBreak ol = nextLine(o, op, oSize);
    const std::string_view oText(o + op, ol.end - op);
    const std::string_view bText(b + bp, bl.end - bp);
    if (ol.eol == bl.eol && oText.size() == bText.size() && sameBytes(oText.data(), bText.data(), bText.size())) {
      op = ol.next;
      bp = bl.next;
      continue;
    }
    const std::optional<Entry> oe = entryOfText(oText);
    if (!oe) break;  // the lines that close the block begin here, or others
    op = ol.next;
    if (oe->key != be->key) {
      // An entry of a key that the body does not hold, as is checked
      // below: it goes, and the body's line is the block's next one's.
      dropped.emplace_back(caseBlindHash(oe->key), oe->key);
      // Unless it is the block's last entry and the body's last key (a
      // count after the entries it counts, when entries are added): see
      // below.
      last = Last{oe->key, oText, ol.eol, ol.next, bp};
      continue;
    }
    if (ol.eol != bl.eol || oe->value == be->value) return false;
    bp = bl.next;
  }
  // The body's lines left are new keys, none of them the block's; they
  // join with the document's line end.
  const bool bodyLeft = bp < bSize;
  for (std::size_t at = bp; at < bSize;) {
    const LineBreak bl = nextLine(b, at, bSize);
    bp = at;
    if (bl.eol != defaultEol_ || !bodyEntry(bl)) return false;
    at = bl.next;
  }
  // The block's lines left: entries of keys the body does not hold, which
  // go, then the closing lines, which stay.
  std::size_t closing = oSize;
  for (std::size_t at = op; at < oSize;) {
    const LineBreak ol = nextLine(o, at, oSize);
    const std::optional<Entry> oe = entryOfText(std::string_view(o + at, ol.end - at));
    if (oe && closing != oSize) return false;  // an entry after a comment: the comment stays where it is
    if (oe) {
      if (bodyLeft) return false;  // not reached: the body ran out first, or the block's entries
      dropped.emplace_back(caseBlindHash(oe->key), oe->key);
    } else if (closing == oSize) {
      closing = at;
    }
    at = ol.next;
  }
  if (!dropped.empty()) {
    // A dropped entry whose key the body holds after all (a second entry
    // of a key, which stays) is left to the long way. The dropped keys are
    // marked in a table of bits by their quick hash, and only a body key
    // marked there is compared with those of its hash.
    //
    // One such entry is taken here all the same: the block's last entry,
    // when only closing lines follow it and the body's last line has its
    // key as it is spelt there, with its line end. Then it is the first of
    // its key, so it stays in its place with the body's line, and the
    // body's keys after those that come before it follow it as new keys:
    // the body with its last line moved to where that entry was compared.
    const bool lastMayStay =
        last && !dropped.empty() && dropped.back().second.data() == last->key.data() && last->next == closing;
    std::sort(dropped.begin(), dropped.end());
    const std::size_t bits = std::bit_ceil(std::max<std::size_t>(64, dropped.size() * 64));
    std::vector<std::uint64_t> marks(bits / 64);
    for (const auto& d : dropped) marks[(d.first & (bits - 1)) / 64] |= std::uint64_t{1} << (d.first % 64);
    bool held = false;
    bool lastStays = false;
    std::size_t lastLine = 0;  // where the body's last line starts
    forEachBlockLine(body, [&](std::string_view text) {
      const std::string_view key = keyOfText(text);
      const std::uint64_t h = caseBlindHash(key);
      if ((marks[(h & (bits - 1)) / 64] >> (h % 64) & 1) == 0) return true;
      auto at = std::lower_bound(dropped.begin(), dropped.end(), std::make_pair(h, std::string_view()));
      for (; at != dropped.end() && at->first == h && !held; ++at) {
        if (!foldEqual(at->second, key)) continue;
        lastLine = static_cast<std::size_t>(text.data() - b);
        const bool isLast = lastMayStay && !lastStays && at->second.data() == last->key.data() && key == last->key &&
                            nextLine(b, lastLine, bSize).next == bSize;
        if (isLast) {
          lastStays = true;
        } else {
          held = true;
        }
      }
      return !held;
    });
    if (held) return false;
    if (lastStays) {
      const LineBreak bl = nextLine(b, lastLine, bSize);
      const std::string_view bText(b + lastLine, bl.end - lastLine);
      if (last->eol != bl.eol) return false;
      if (last->text != bText && entryOfText(last->text)->value == entryOfText(bText)->value) return false;
      std::rotate(body.begin() + static_cast<std::ptrdiff_t>(last->bodyPlace),
                  body.begin() + static_cast<std::ptrdiff_t>(lastLine), body.end());
    }
  }
  // The merge is made aside and swapped in at the end, as the long way
  // does it; the body keeps room for a few closing lines.
  Section merged;
  merged.name = old.name;
  merged.header = old.header;
  merged.isNew = old.isNew;
  merged.madeIn = old.madeIn;
  merged.blocked = true;
  merged.blockInPool = false;
  body.append(from.substr(closing));
  merged.block = std::move(body);
  const std::size_t dropped_bytes = old.blockInPool ? old.blockSpan.len : 0;
  swapInSection(s, std::move(merged), dropped_bytes);
  return true;
}

bool Document::updateSectionText(std::string_view section, std::string body) {
  if (!findSection(section)) return addSectionText(section, std::move(body));
  // The other copies of the name go; the live one stays where it is.
  removeSection(section, true);
  const std::uint32_t s = *findSection(section);
  if (replaceInOrder(s, body)) return true;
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
  swapInSection(s, std::move(merged), dropped);
  return true;
}

void Document::swapInSection(std::uint32_t s, Section&& merged, std::size_t dropped) {
  if (tx_.open && undoable(sections_[s])) {
    reserveUndo(1);
    tx_.removed.reserve(tx_.removed.size() + 1);
    tx_.removed.push_back(RemovedSection{s, std::move(merged)});
    std::swap(sections_[s], tx_.removed.back().section);
    note(Undo{Undo::Kind::SectionReplaced, s, static_cast<std::uint32_t>(tx_.removed.size() - 1), {}});
  } else {
    sections_[s] = std::move(merged);
  }
  garbage_ += dropped;
}

}  // namespace inistore
