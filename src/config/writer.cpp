// SPDX-License-Identifier: MIT
#include "config/writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "config/aliases.h"
#include "config/key_name.h"
#include "config/read_unsigned.h"
#include "config/section_scan.h"
#include "inistore/fold.h"
#include "inistore/name_index.h"
#include "rsrcname/rsrc_name.h"

namespace config {
namespace {

// Every section that a full replacement clears, in the order it clears them.
constexpr const char* kReplacedSections[] = {
    kAliasSection,   kVxiSection,       kGpibSection,          kAsrlSection,
    kGpibVxiSection, kVxiMemaccSection, kGpibVxiMemaccSection, kTcpipSection,
};

std::uint32_t typeOf(const CfgRsrcRecord& record) { return rsrcname::classify(fieldText(record.name)); }

// An ASRL entry's serial settings come from the record's block; without one
// there is nothing to write.
bool lacksBlock(const SectionLayout* layout, const CfgRsrcRecord& record) {
  return layout != nullptr && layout->hasSerial && record.ifaceData.asrlAttrs == nullptr;
}

// A record whose alias entry would read back as something else: the
// entry 'alias','name' is delimited by single quotes, so neither part may
// hold one ('evil','GPIB0::9::INSTR','GPIB0::7::INSTR' would give the alias
// to another resource). Only a record with an alias has an entry.
bool breaksAliasEntry(const CfgRsrcRecord& record) {
  const std::string_view alias = fieldText(record.alias);
  return !alias.empty() &&
         (alias.find('\'') != std::string_view::npos || fieldText(record.name).find('\'') != std::string_view::npos);
}

void writeAliasEntry(inistore::Document* doc, std::uint32_t index, const CfgRsrcRecord& record) {
  doc->write(kAliasSection, rsrcKeyName(kAliasPrefix, index),
             aliasEntryText(fieldText(record.alias), fieldText(record.name)));
}

// The keys of one entry, for writing; `index` is the entry's number in
// decimal.
template <class Put, class PutNumber>
void entryKeys(const SectionLayout& layout, std::string_view index, const CfgRsrcRecord& record, Put put,
               PutNumber putNumber) {
  put(rsrcKeyName(kNamePrefix, index), fieldText(record.name));
  putNumber(rsrcKeyName(kEnabledPrefix, index), record.enabled);
  if (layout.hasStatic) putNumber(rsrcKeyName(kStaticPrefix, index), record.isStatic);
  if (layout.hasAddress) putNumber(rsrcKeyName(kAddressPrefix, index), record.ifaceData.address);
  if (layout.hasSerial) {
    const CfgAsrlAttrs& attrs = *record.ifaceData.asrlAttrs;
    put(rsrcKeyName(kSystemNamePrefix, index), fieldText(attrs.systemName));
    for (const SerialNumberKey& key : kSerialNumberKeys) putNumber(rsrcKeyName(key.prefix, index), attrs.*key.field);
  }
}

}  // namespace

void writeRsrcEntry(inistore::Document* doc, const SectionLayout& layout, std::uint32_t index,
                    const CfgRsrcRecord& record) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  entryKeys(
      layout, std::string_view(digits, static_cast<std::size_t>(end - digits)), record,
      [&](std::string_view key, std::string_view value) { doc->write(layout.section, key, value); },
      [&](std::string_view key, std::uint32_t value) { doc->writeUnsigned(layout.section, key, value); });
}

Status addResource(inistore::Document* doc, const CfgRsrcRecord* record) {
  if (record == nullptr) return Status::InvalidArg;
  // The type is not tested for validity: a name without a table still gets
  // its alias entry.
  const SectionLayout* layout = rsrcSectionOf(typeOf(*record));
  if (lacksBlock(layout, *record) || breaksAliasEntry(*record)) return Status::InvalidArg;
  if (!fieldText(record->alias).empty()) {
    std::uint32_t aliases = 0;
    cfgReadUnsigned(doc, kAliasSection, kNumAliasesKey, &aliases);
    writeAliasEntry(doc, aliases, *record);
    doc->writeUnsigned(kAliasSection, kNumAliasesKey, aliases + 1);
  }
  if (layout != nullptr) {
    std::uint32_t index = 0;
    cfgReadUnsigned(doc, layout->section, kNumOfResourcesKey, &index);
    writeRsrcEntry(doc, *layout, index, *record);
    doc->writeUnsigned(layout->section, kNumOfResourcesKey, index + 1);
  }
  return Status::Ok;
}

namespace {

std::string_view digitsOf(std::uint32_t value, char (&buffer)[16]) {
  if (value < 10) {  // the flags, the usual values
    buffer[0] = static_cast<char>('0' + value);
    return std::string_view(buffer, 1);
  }
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

// The place of a section's text: its index in kReplacedSections.
std::size_t slotOf(const char* section) {
  for (std::size_t s = 0; s < std::size(kReplacedSections); ++s) {
    // By the text: the same name may lie at two addresses.
    if (std::string_view(kReplacedSections[s]) == section) return s;
  }
  return 0;  // not reached: every section written is one of them
}

// The places of the sections a full replacement writes, found once.
struct Slots {
  std::size_t tcpip = slotOf(kTcpipSection);
  std::size_t alias = slotOf(kAliasSection);
  std::size_t ofLayout[std::size(rsrcSections)];
  Slots() {
    for (std::size_t s = 0; s < std::size(rsrcSections); ++s) ofLayout[s] = slotOf(rsrcSections[s].section);
  }
  std::size_t of(const SectionLayout& layout) const { return ofLayout[&layout - rsrcSections]; }
};

// The two TCPIP settings that a full replacement keeps, read as the keyed
// reads would, without indexing a section that goes.
struct TcpipSettings {
  std::uint32_t syncAllSocket = 0;
  std::uint32_t syncAllVxi11 = 1;
};
TcpipSettings tcpipSettingsOf(const inistore::Document* doc) {
  TcpipSettings settings;
  std::uint32_t found = 0;
  if (scanCount(doc, kTcpipSection, kSyncAllSocketKey, found)) settings.syncAllSocket = found;
  if (scanCount(doc, kTcpipSection, kSyncAllVxi11Key, found)) settings.syncAllVxi11 = found;
  return settings;
}

// What each section's text will hold, counted by the walk that composes
// the texts (a stand-in for SectionTexts), so that the count is exact.
struct SectionSizes {
  std::string_view eol;
  std::size_t bytes[std::size(kReplacedSections)] = {};
  void entry(std::size_t s, std::string_view key, std::string_view value) {
    bytes[s] += inistore::Document::entrySize(key.size(), value) + eol.size();
  }
  void number(std::size_t s, std::string_view key, std::uint32_t value) {
    char digits[16];
    entry(s, key, digitsOf(value, digits));
  }
  void numbered(std::size_t s, std::string_view prefix, std::string_view index, std::string_view value, bool) {
    entry(s, rsrcKeyName(prefix, index), value);
  }
  void numberedNumber(std::size_t s, std::string_view prefix, std::string_view index, std::uint32_t value) {
    number(s, rsrcKeyName(prefix, index), value);
  }
  void aliasEntry(std::size_t s, std::string_view index, std::string_view alias, std::string_view name, bool) {
    // 'alias','name' begins and ends with a quote, so it is never put in
    // double quotes; a line break becomes a blank of the same length.
    bytes[s] += std::string_view(kAliasPrefix).size() + index.size() + 1 + alias.size() + name.size() + 5 + eol.size();
  }
};

// Whether the n bytes at a and b agree, for the short pieces of a line: a
// word or two that may overlap rather than a byte at a time.
inline bool samePiece(const char* a, const char* b, std::size_t n) {
  const auto word = [](const char* p) { return inistore::detail::load64(p); };
  const auto half = [](const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  };
  if (n >= 8) {
    for (std::size_t at = 0; at + 8 < n; at += 8) {
      if (word(a + at) != word(b + at)) return false;
    }
    return word(a + n - 8) == word(b + n - 8);
  }
  if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The sections a full replacement writes, each composed in the order it
// comes into being and given to the document at the end. A section's body
// is compared with what the section holds as it is composed (see
// SectionBody): a list written back as it was read copies nothing.
class SectionTexts {
 public:
  // `sizeAll` counts what every section's text will hold; it is called
  // once, when the first section needs a text of its own. Without it,
  // texts grow as they are composed.
  SectionTexts(const inistore::Document& doc, std::function<void(SectionSizes&)> sizeAll = {})
      : sizeAll_(std::move(sizeAll)) {
    sizes_.eol = doc.lineEnd();
    eol_ = sizes_.eol;
    for (std::size_t s = 0; s < std::size(kReplacedSections); ++s) bodies_[s] = doc.bodyFor(kReplacedSections[s]);
  }

  void entry(std::size_t s, std::string_view key, std::string_view value) {
    made(s);
    bodies_[s].entry(key, value, [&] {
      if (!sized_ && sizeAll_) {
        sizeAll_(sizes_);
        sized_ = true;
      }
      return sizes_.bytes[s];
    });
  }
  void number(std::size_t s, std::string_view key, std::uint32_t value) {
    char digits[16];
    entry(s, key, digitsOf(value, digits));
  }

  // The entry prefix<index>=value. `asIs`: the value is stored as it
  // stands (no line break, no quotes), so that the entry's line is
  // prefix, index, '=', value and the line end, which are compared with
  // the section's block where they are, without making the key.
  void numbered(std::size_t s, std::string_view prefix, std::string_view index, std::string_view value, bool asIs) {
    made(s);
    if (asIs) {
      const std::size_t keyEnd = prefix.size() + index.size();
      const std::size_t size = keyEnd + 1 + value.size() + eol_.size();
      if (const char* at = unmatched(s, size); at != nullptr && samePiece(at, prefix.data(), prefix.size()) &&
                                               samePiece(at + prefix.size(), index.data(), index.size()) &&
                                               at[keyEnd] == '=' &&
                                               samePiece(at + keyEnd + 1, value.data(), value.size()) &&
                                               samePiece(at + size - eol_.size(), eol_.data(), eol_.size())) {
        bodies_[s].passOver(size);
        return;
      }
    }
    entry(s, rsrcKeyName(prefix, index), value);
  }
  void numberedNumber(std::size_t s, std::string_view prefix, std::string_view index, std::uint32_t value) {
    char digits[16];
    numbered(s, prefix, index, digitsOf(value, digits), true);
  }
  // Alias entry <index>: 'alias','name'. `asIs`: neither holds a line
  // break, so that the entry is stored as it stands.
  void aliasEntry(std::size_t s, std::string_view index, std::string_view alias, std::string_view name, bool asIs) {
    made(s);
    if (asIs) {
      const std::string_view prefix(kAliasPrefix);
      const std::size_t keyEnd = prefix.size() + index.size();
      const std::size_t nameAt = keyEnd + 2 + alias.size() + 3;  // after ='alias','
      const std::size_t size = nameAt + name.size() + 1 + eol_.size();
      if (const char* at = unmatched(s, size);
          at != nullptr && samePiece(at, prefix.data(), prefix.size()) &&
          samePiece(at + prefix.size(), index.data(), index.size()) && samePiece(at + keyEnd, "='", 2) &&
          samePiece(at + keyEnd + 2, alias.data(), alias.size()) && samePiece(at + nameAt - 3, "','", 3) &&
          samePiece(at + nameAt, name.data(), name.size()) && at[nameAt + name.size()] == '\'' &&
          samePiece(at + size - eol_.size(), eol_.data(), eol_.size())) {
        bodies_[s].passOver(size);
        return;
      }
    }
    entryText_.clear();
    appendAliasEntryText(entryText_, alias, name);
    entry(s, rsrcKeyName(kAliasPrefix, index), entryText_);
  }

  // Gives the document these sections: one that is there is updated where
  // it stands, keeping the file's own lines; new ones go at the end in the
  // order they came into being; a replaced section that gets no entry goes.
  void applyTo(inistore::Document& doc) {
    for (std::size_t s = 0; s < std::size(kReplacedSections); ++s) {
      if (!made_[s]) doc.removeSection(kReplacedSections[s]);
    }
    for (std::size_t k = 0; k < made_count_; ++k) {
      const std::size_t s = order_[k];
      doc.updateSection(kReplacedSections[s], std::move(bodies_[s]));
    }
  }

 private:
  void made(std::size_t s) {
    if (!made_[s]) {
      made_[s] = true;
      order_[made_count_++] = s;
    }
  }
  // Where the block of section `s` goes on after the entries that matched
  // it so far, when they all did and `size` more bytes follow.
  const char* unmatched(std::size_t s, std::size_t size) const {
    const std::optional<std::string_view> rest = bodies_[s].unmatched();
    return rest && rest->size() >= size ? rest->data() : nullptr;
  }

  std::function<void(SectionSizes&)> sizeAll_;
  bool sized_ = false;
  SectionSizes sizes_;
  std::string_view eol_;
  std::string entryText_;  // one buffer for every alias entry composed: no allocation per alias
  inistore::SectionBody bodies_[std::size(kReplacedSections)];
  bool made_[std::size(kReplacedSections)] = {};
  std::size_t order_[std::size(kReplacedSections)] = {};
  std::size_t made_count_ = 0;
};

// What the check of the list found of a record, for composing its
// entries: its interface type, whether its alias entry repeats one that an
// earlier record has written already, the lengths of its name and alias,
// and whether they are stored as they stand.
constexpr std::uint8_t kTypeBits = 0x7F;
constexpr std::uint8_t kRepeatedAlias = 0x80;
constexpr std::uint8_t kNameAsIs = 1;        // an entry holds the name as it stands
constexpr std::uint8_t kAliasEntryAsIs = 2;  // its alias entry holds alias and name as they stand
struct RecordFacts {
  std::uint8_t type = 0;  // with kRepeatedAlias
  std::uint8_t nameLength = 0;
  std::uint8_t aliasLength = 0;
  std::uint8_t asIs = 0;
};
static_assert(CFG_TEXT_SIZE <= 256, "a field's length fits in a byte");

// A text field's length, and whether what it holds has a single quote, a CR
// or an LF, which a name or an alias must be looked at closer for.
struct FieldScan {
  std::size_t length;
  bool special;
};
inline FieldScan scanField(const char (&field)[CFG_TEXT_SIZE]) {
  if constexpr (std::endian::native == std::endian::little && CFG_TEXT_SIZE % 8 == 0) {
    // Eight bytes at a time, for any byte below '(': the NUL that ends the
    // text, and the quote and line breaks that it may hold, are all below
    // it, as few other bytes of a name or alias are. The lowest byte
    // marked is exact; when it is the NUL, the text holds none of them.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    for (std::size_t pos = 0; pos < CFG_TEXT_SIZE; pos += 8) {
      const std::uint64_t w = inistore::detail::load64(field + pos);
      const std::uint64_t below = (w - kOnes * '(') & ~w & (kOnes * 0x80);
      if (below != 0) {
        const std::size_t at = pos + static_cast<std::size_t>(std::countr_zero(below)) / 8;
        if (field[at] == '\0') return {at, false};
        break;  // looked at closer below
      }
    }
  }
  const std::string_view text = fieldText(field);
  return {text.size(), text.find_first_of("'\r\n") != std::string_view::npos};
}

// Whether the store puts a value without line breaks in double quotes (see
// Document::appendEntry): one with a blank at either end, or one that is
// itself quoted.
bool quotedWhenStored(std::string_view value) {
  if (value.empty()) return false;
  if (inistore::isBlank(value.front()) || inistore::isBlank(value.back())) return true;
  return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

// The section layout of each interface type, by its number.
constexpr std::size_t kTypeCount = CFG_RSRC_OTHER + 1;
constexpr auto kLayoutOfType = [] {
  std::array<const SectionLayout*, kTypeCount> layouts{};
  for (std::size_t t = 0; t < kTypeCount; ++t) layouts[t] = layoutOf(static_cast<std::uint32_t>(t));
  return layouts;
}();
const SectionLayout* layoutOfType(std::uint32_t type) { return type < kTypeCount ? kLayoutOfType[type] : nullptr; }

// Tells whether a record's alias entry ('alias','name') repeats one that
// an earlier record gives. Records of one name are found by the name's
// keyed hash, which crafted names cannot flood.
class AliasRepeats {
 public:
  bool repeats(const CfgRsrcRecord* records, std::uint32_t p) {
    const std::string_view name = fieldText(records[p].name);
    const std::string_view alias = fieldText(records[p].alias);
    const auto nameOf = [records](std::uint32_t k) { return fieldText(records[k].name); };
    const std::uint32_t first = firstOfName_.insertIfAbsent(name, p, nameOf);
    if (first == firstOfName_.npos) return false;
    // Of one name, the first record's alias is checked at once; the
    // others' (rare: one resource listed twice with other aliases) are kept
    // aside.
    if (fieldText(records[first].alias) == alias) return true;
    return !others_.emplace(alias, name).second;
  }

 private:
  inistore::BasicNameIndex<inistore::ExactNames> firstOfName_;
  std::set<std::pair<std::string_view, std::string_view>> others_;
};

// A quick hash of a name, eight bytes at a time, to sort names into
// buckets. Not keyed: it only decides which names are looked at closer.
std::uint64_t quickHash(std::string_view s) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  const auto mix = [&h](std::uint64_t word) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  };
  std::size_t at = 0;
  for (; at + 8 <= s.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + at, 8);
    mix(word);
  }
  std::uint64_t tail = 0;
  for (std::size_t i = at; i < s.size(); ++i) tail = (tail << 8) | static_cast<unsigned char>(s[i]);
  mix(tail);
  return h;
}

// A record with an alias, and the quick hash of its name.
struct AliasedRecord {
  std::uint32_t position;
  std::uint32_t nameHash;
};

// Marks in `facts` the records whose alias entry an earlier record of the
// list gives alike: the alias list holds each entry once, so that a list
// with two records of one name and alias, read and written back, stays as
// it was. Only records whose names share a quick-hash bucket with another
// can repeat one, and only those are looked up by name.
void markRepeatedAliases(const CfgRsrcList& list, const std::vector<AliasedRecord>& aliased,
                         std::vector<RecordFacts>& facts) {
  if (aliased.size() < 2) return;
  // Two bits a bucket, seen once and seen again, in 32 buckets a record:
  // few records share one, and the rest are done with at once.
  const std::size_t mask = std::bit_ceil(aliased.size() * 32) - 1;
  std::vector<std::uint64_t> once((mask >> 6) + 1);
  std::vector<std::uint64_t> again(once.size());
  const auto bit = [](std::uint32_t bucket) { return std::uint64_t{1} << (bucket & 63); };
  for (const AliasedRecord& a : aliased) {
    const std::uint32_t bucket = a.nameHash & static_cast<std::uint32_t>(mask);
    std::uint64_t& seen = once[bucket >> 6];
    if ((seen & bit(bucket)) != 0) again[bucket >> 6] |= bit(bucket);
    seen |= bit(bucket);
  }
  AliasRepeats repeats;
  for (const AliasedRecord& a : aliased) {
    const std::uint32_t bucket = a.nameHash & static_cast<std::uint32_t>(mask);
    if ((again[bucket >> 6] & bit(bucket)) != 0 && repeats.repeats(list.records, a.position)) {
      facts[a.position].type |= kRepeatedAlias;
    }
  }
}

// Writes every entry of the list, in the order the file has always had
// them: the TCPIP section first (its two settings and its count), then, in
// list order, the alias list at the first alias and each resource section
// at its first entry, whose count follows that entry's keys.
template <class Texts>
void composeList(Texts& texts, const Slots& slots, const CfgRsrcList& list, const std::vector<RecordFacts>& facts,
                 const std::uint32_t (&entriesOf)[std::size(rsrcSections)], const TcpipSettings& tcpip) {
  texts.number(slots.tcpip, kSyncAllSocketKey, tcpip.syncAllSocket);
  texts.number(slots.tcpip, kSyncAllVxi11Key, tcpip.syncAllVxi11);
  texts.number(slots.tcpip, kNumOfResourcesKey, entriesOf[rsrcSectionOf(CFG_RSRC_TCPIP) - rsrcSections]);
  // The next entry of each table and of the alias list, counted in decimal.
  DecimalCounter written[std::size(rsrcSections)];
  DecimalCounter aliases;
  for (std::uint32_t p = 0; p < list.count; ++p) {
    const CfgRsrcRecord& record = list.records[p];
    const RecordFacts& f = facts[p];
    const std::string_view name(record.name, f.nameLength);
    if ((f.type & kRepeatedAlias) == 0 && f.aliasLength != 0) {
      texts.aliasEntry(slots.alias, aliases.digits(), std::string_view(record.alias, f.aliasLength), name,
                       (f.asIs & kAliasEntryAsIs) != 0);
      aliases.next();
    }
    if (record.aliasOnly != 0) continue;
    const SectionLayout* layout = layoutOfType(f.type & kTypeBits);
    if (layout == nullptr) continue;
    const std::size_t slot = slots.of(*layout);
    DecimalCounter& counter = written[layout - rsrcSections];
    const std::string_view index = counter.digits();
    texts.numbered(slot, kNamePrefix, index, name, (f.asIs & kNameAsIs) != 0);
    texts.numberedNumber(slot, kEnabledPrefix, index, record.enabled);
    if (layout->hasStatic) texts.numberedNumber(slot, kStaticPrefix, index, record.isStatic);
    if (layout->hasAddress) texts.numberedNumber(slot, kAddressPrefix, index, record.ifaceData.address);
    if (layout->hasSerial) {
      const CfgAsrlAttrs& attrs = *record.ifaceData.asrlAttrs;
      texts.entry(slot, rsrcKeyName(kSystemNamePrefix, index), fieldText(attrs.systemName));
      for (const SerialNumberKey& key : kSerialNumberKeys) {
        texts.number(slot, rsrcKeyName(key.prefix, index), attrs.*key.field);
      }
    }
    // The count follows the first entry, as the file has always had it.
    if (counter.value() == 0 && layout->type != CFG_RSRC_TCPIP) {
      texts.number(slot, kNumOfResourcesKey, entriesOf[layout - rsrcSections]);
    }
    counter.next();
  }
  texts.number(slots.alias, kNumAliasesKey, aliases.value());
}

}  // namespace

namespace {

// replaceResources; with `tables`, replaceResourcesAsRead.
Status replaceWith(inistore::Document* doc, const CfgRsrcList* list, const std::uint32_t* tables) {
  if (list == nullptr || (list->records == nullptr && list->count != 0)) return Status::InvalidArg;
  const std::uint32_t count = list->count;
  const TcpipSettings tcpip = tcpipSettingsOf(doc);

  // Everything is checked before anything is removed.
  std::vector<RecordFacts> facts(count);
  std::uint32_t entriesOf[std::size(rsrcSections)] = {};
  std::vector<AliasedRecord> aliased;
  for (std::uint32_t p = 0; p < count; ++p) {
    const CfgRsrcRecord& record = list->records[p];
    RecordFacts& f = facts[p];
    const FieldScan nameScan = scanField(record.name);
    const std::string_view name(record.name, nameScan.length);
    std::uint32_t type = rsrcname::classifyText(name);
    if (tables != nullptr && tables[p] != type &&
        (type == CFG_RSRC_INVALID || (record.aliasOnly == 0 && lacksBlock(layoutOfType(type), record)))) {
      type = tables[p];  // kept where it was read
    }
    if (type == CFG_RSRC_INVALID && (tables == nullptr || record.aliasOnly == 0)) return Status::InvalidRsrcName;
    // A quote or a line break in the name is looked at closer (rare).
    const bool nameQuote = nameScan.special && name.find('\'') != std::string_view::npos;
    const bool nameBreak = nameScan.special && name.find_first_of("\r\n") != std::string_view::npos;
    const FieldScan aliasScan = scanField(record.alias);
    if (aliasScan.length != 0) {
      // The alias entry is delimited by single quotes (breaksAliasEntry).
      const std::string_view alias(record.alias, aliasScan.length);
      if (nameQuote || (aliasScan.special && alias.find('\'') != std::string_view::npos)) return Status::InvalidArg;
      if (!nameBreak && !aliasScan.special) f.asIs |= kAliasEntryAsIs;
      aliased.push_back({p, static_cast<std::uint32_t>(quickHash(name) >> 32)});
    }
    if (!nameBreak && !quotedWhenStored(name)) f.asIs |= kNameAsIs;
    const SectionLayout* layout = layoutOfType(type);
    // An alias-only record has no entry to write, so it needs no block: the
    // full list hands out alias-only serial records without one.
    if (record.aliasOnly == 0 && lacksBlock(layout, record)) return Status::InvalidArg;
    if (record.aliasOnly == 0 && layout != nullptr) ++entriesOf[layout - rsrcSections];
    f.type = static_cast<std::uint8_t>(type);
    f.nameLength = static_cast<std::uint8_t>(nameScan.length);
    f.aliasLength = static_cast<std::uint8_t>(aliasScan.length);
  }
  markRepeatedAliases(*list, aliased, facts);

  // The new sections are composed whole, each in a text with room for
  // exactly what it will hold, then take the place of the old ones; the
  // transaction of the set brings those back if anything fails.
  const Slots slots;
  SectionTexts texts(*doc, [&](SectionSizes& sizes) { composeList(sizes, slots, *list, facts, entriesOf, tcpip); });
  composeList(texts, slots, *list, facts, entriesOf, tcpip);
  texts.applyTo(*doc);
  return Status::Ok;
}

}  // namespace

Status replaceResources(inistore::Document* doc, const CfgRsrcList* list) { return replaceWith(doc, list, nullptr); }

Status replaceResourcesAsRead(inistore::Document* doc, const CfgRsrcList* list, const std::uint32_t* tables) {
  return replaceWith(doc, list, tables);
}

}  // namespace config
